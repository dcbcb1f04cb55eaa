#!/usr/bin/env bash
# The main job: set-up, build, then train a map on the example data from R and show the result.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" > "${TMPDIR:-/tmp}/kelvara-build.log" || { cat "${TMPDIR:-/tmp}/kelvara-build.log"; exit 1; }
Rscript --vanilla "$top/examples/train_map.R" "${KELVARA_BUILD_DIR:-$top/build}/kelvara.so"
Rscript --vanilla "$top/examples/train_supervised.R" "${KELVARA_BUILD_DIR:-$top/build}/kelvara.so"
