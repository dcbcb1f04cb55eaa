#!/bin/sh
# R CMD check --no-manual on the package tarball, in the given folder; fails on any ERROR or
# WARNING (NOTEs are shown, not failed). check.sh <tarball> <folder>
set -eu
tarball="$1"
folder="$2"
mkdir -p "$folder"
cd "$folder"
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
