#!/usr/bin/env bash
# Set-up, build and every test: the C++ tests, the export and source checks, the R tests through
# .C, the R package (install, its tests, bit-identity with the CMake build, R CMD check), and a
# minute of fuzzing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
# Every kernel row against the scalar row, on a minute of inputs from libFuzzer.
bash "$top/scripts/fuzz.sh" 60
# The sanitized build first: AddressSanitizer and UndefinedBehaviorSanitizer under the C++ and R tests.
KELVARA_BUILD_DIR="$top/build-sanitize" bash "$top/scripts/build.sh" -DKELVARA_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$top/build-sanitize" --output-on-failure --parallel "$(nproc)"
# The shipped build, with memcheck over the R tests; the benchmarks are built (not run) so that
# they keep compiling.
bash "$top/scripts/build.sh" -DKELVARA_BENCHMARKS=ON
ctest --test-dir "${KELVARA_BUILD_DIR:-$top/build}" --output-on-failure --parallel "$(nproc)"
