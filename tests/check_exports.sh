#!/bin/sh
# Fails unless the shared object's defined dynamic symbols are exactly the interface.
set -eu
so="$1"
expected='WCCXYF_Eucl
WCCXYF_Tani
WCC_onlineSOM
wacdist
wacdists
wcc_autocorr
wcc_corr
wcc_crosscorr
wccassign
wccdist'
# _init and _fini are the loader's own section symbols, not exports of the library's code.
actual=$(nm -D --defined-only "$so" | awk '{print $NF}' | grep -v -x -e _init -e _fini | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the interface:"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/kelvara-expected.$$"
  printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/kelvara-expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/kelvara-expected.$$"
  exit 1
fi
echo "exports: $(printf '%s\n' "$actual" | wc -l) names, as expected"
