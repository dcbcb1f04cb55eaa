#!/usr/bin/env bash
# Builds the R package's source tarball into $build/package and installs it into $build/rlib
# (or the folders given as $1 and $2); no root needed. Prints the tarball's path last.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARA_BUILD_DIR:-$top/build}
tarballs=${1:-$build/package}
lib=${2:-$build/rlib}
mkdir -p "$tarballs" "$lib"
version=$(sed -n 's/^Version: *//p' "$top/DESCRIPTION")
(cd "$tarballs" && R CMD build --no-build-vignettes --no-manual "$top" > build.log 2>&1) \
  || { cat "$tarballs/build.log" >&2; exit 1; }
tarball="$tarballs/kelvara_$version.tar.gz"
R CMD INSTALL --no-multiarch -l "$lib" "$tarball" > "$tarballs/install.log" 2>&1 \
  || { cat "$tarballs/install.log" >&2; exit 1; }
echo "$tarball"
