#!/bin/sh
# Fails when a source file under src/ is missing from the one source list (src/Makevars.in), or the
# list names a file that does not exist.
set -eu
top="$1"
listed=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$top/src/Makevars.in" | sed -n 's/^OBJECTS[ \t]*=//p' \
  | tr ' \t' '\n\n' | sed -n 's/\.o$/.cpp/p' | LC_ALL=C sort)
present=$(cd "$top/src" && find . -name '*.cpp' | sed 's|^\./||' | LC_ALL=C sort)
if [ "$listed" != "$present" ]; then
  echo "src/Makevars.in OBJECTS and the sources under src/ differ (< listed, > present):"
  printf '%s\n' "$listed" > "${TMPDIR:-/tmp}/kelvara-listed.$$"
  printf '%s\n' "$present" | diff "${TMPDIR:-/tmp}/kelvara-listed.$$" - || true
  rm -f "${TMPDIR:-/tmp}/kelvara-listed.$$"
  exit 1
fi
echo "sources: $(printf '%s\n' "$present" | wc -l) files, all listed"
