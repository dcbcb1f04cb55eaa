#!/usr/bin/env bash
# The main job: set-up, install the R package into build/rlib, then train maps on the example
# data, write plots into output/ (or $1) and compare a WCC map with a plain one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARA_BUILD_DIR:-$top/build}
out=${1:-$top/output}
bash "$top/scripts/setup.sh"
bash "$top/scripts/install_package.sh" "$build/package" "$build/rlib" > /dev/null
echo "kelvara installed into $build/rlib"
R_LIBS="$build/rlib${R_LIBS:+:$R_LIBS}" Rscript --vanilla "$top/examples/main_job.R" "$out"
