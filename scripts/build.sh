#!/usr/bin/env bash
# Configures and builds kelvara.so and the tests in build/ (or $KELVARA_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" --parallel "${KELVARA_JOBS:-8}"
