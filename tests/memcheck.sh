#!/bin/sh
# Runs one R test file under valgrind's memcheck and fails when any error report has a frame in
# kelvara.so. R's own reports (it is not built for valgrind) are counted, not judged.
# memcheck.sh <kelvara.so> <run.R> <work dir> <test file>
set -eu
so="$1"; runner="$2"; work="$3"; test_file="$4"
mkdir -p "$work"
xml="$work/$(basename "$test_file" .R).memcheck.xml"
R --vanilla --slave -d "valgrind --tool=memcheck --xml=yes --xml-file=$xml --error-exitcode=0" \
  -f "$runner" --args "$so" "$test_file"
# Each <error>...</error> block is one report; keep those that name the library's object.
ours=$(awk '/<error>/{block=""; inside=1} inside{block=block $0 "\n"} /<\/error>/{inside=0; if (block ~ /kelvara\.so/) {n++; printf "%s", block}} END{exit 0}' "$xml")
total=$(grep -c '<error>' "$xml" || true)
if [ -n "$ours" ]; then
  printf '%s\n' "$ours" | grep -E '<kind>|<fn>|<file>|<line>' | head -n 60
  echo "memcheck: reports in kelvara.so frames (of $total in all): see $xml"
  exit 1
fi
echo "memcheck: no report in kelvara.so frames ($total in R's own frames)"
