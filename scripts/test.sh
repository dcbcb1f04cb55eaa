#!/usr/bin/env bash
# Set-up, build and every test: the C++ tests, the export and source checks, the R tests through
# .C, and the R package (install, its tests, bit-identity with the CMake build, R CMD check).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
ctest --test-dir "${KELVARA_BUILD_DIR:-$top/build}" --output-on-failure --parallel "$(nproc)"
