#!/bin/sh
# R CMD check --no-manual in the given folder; fails on any ERROR or WARNING (NOTEs are shown,
# not failed). Given the source folder, it first builds the tarball with its vignettes, so that
# they are built and checked too. check.sh <source folder | tarball> <folder>
set -eu
source="$1"
folder="$2"
mkdir -p "$folder"
cd "$folder"
if [ -d "$source" ]; then
  rm -f kelvara_*.tar.gz
  R CMD build --no-manual "$source" > build.log 2>&1 || { cat build.log; exit 1; }
  tarball=$(pwd)/$(ls kelvara_*.tar.gz)
else
  tarball="$source"
fi
status=0
R CMD check --no-manual "$tarball" > check.log 2>&1 || status=$?
log=$(ls -d -- *.Rcheck)/00check.log
grep -E '(WARNING|ERROR|NOTE)$' "$log" || true
result=$(grep '^Status:' "$log" || echo "Status: no result")
echo "R CMD check: $result"
if [ "$status" -ne 0 ] || echo "$result" | grep -Eq 'WARNING|ERROR|no result'; then
  cat check.log
  exit 1
fi
