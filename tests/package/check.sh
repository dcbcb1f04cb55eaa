#!/bin/sh
# R CMD check --as-cran --no-manual in the given folder. Fails on any ERROR or WARNING, and on any
# NOTE but the one that no package whose library exports only its ten entry points can avoid:
# the compiled code makes no calls to R_registerRoutines or R_useDynamicSymbols (registration
# would need an eleventh export). Given the source folder, it first builds the tarball with its
# vignettes, so that they are built and checked too. check.sh <source folder | tarball> <folder>
set -eu
source="$1"
folder="$2"
mkdir -p "$folder"
cd "$folder"
if [ -d "$source" ]; then
  rm -f kelvara_*.tar.gz
  # R CMD build copies the whole folder before it drops what .Rbuildignore names, so the build
  # folders (which other tests write in while this runs) are left out of a copy it builds from.
  rm -rf stage && mkdir -p stage/kelvara
  tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./output -cf - . |
    tar -C stage/kelvara -xf -
  R CMD build --no-manual stage/kelvara > build.log 2>&1 || { cat build.log; exit 1; }
  rm -rf stage
  tarball=$(pwd)/$(ls kelvara_*.tar.gz)
else
  tarball="$source"
fi
# File times are checked against this machine's clock, which is not first checked against a time
# server on the internet: a build machine may not reach one, and that says nothing of the package.
status=0
_R_CHECK_SYSTEM_CLOCK_=false R CMD check --as-cran --no-manual "$tarball" \
  > check.log 2>&1 || status=$?
log=$(ls -d -- *.Rcheck)/00check.log
grep -E '(WARNING|ERROR|NOTE)$' "$log" || true
result=$(grep '^Status:' "$log" || echo "Status: no result")
echo "R CMD check: $result"
compiled_note='* checking compiled code ... NOTE'
other_notes=$(grep -E '^\* .*NOTE$' "$log" | grep -v -x -F "$compiled_note" || true)
# In the compiled code's NOTE, every finding must be the missing registration.
other_findings=$(awk -v head="$compiled_note" '$0 == head {inside = 1; next} /^\* / {inside = 0}
  inside && /Found/ && !/Found no calls to: [^ ]*R_registerRoutines[^ ]* [^ ]*R_useDynamicSymbols[^ ]*$/' "$log")
if [ "$status" -ne 0 ] || echo "$result" | grep -Eq 'WARNING|ERROR|no result' ||
   [ -n "$other_notes" ] || [ -n "$other_findings" ]; then
  [ -z "$other_notes$other_findings" ] || echo "R CMD check: avoidable NOTEs: $other_notes $other_findings"
  cat check.log
  exit 1
fi
