#!/usr/bin/env bash
# Set-up, then every test, the quickest verdicts first; stops at the first stage that fails.
#  1. The plain build and its quick tests: C++, exports, sources, lint, the R tests through .C on
#     the three builds (full, capped at SSE2, scalar), the package installed and each of its
#     testthat files.
#  2. The plain build's slow tests (CTest label "slow": memcheck over the R tests, the package
#     against the CMake build bit for bit, R CMD check --as-cran). They wait mostly on single R
#     processes, so they run in the background beside stages 3 and 4, sharing the processors.
#  3. The sanitized build (AddressSanitizer and UndefinedBehaviorSanitizer) and its tests.
#  4. A minute of fuzzing: every kernel row against the scalar row.
# At most $KELVARA_JOBS (default 8) compilers or tests at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KELVARA_JOBS:-8}
plain=${KELVARA_BUILD_DIR:-$top/build}
sanitized="$top/build-sanitize"
slow_log="$plain/slow-tests.log"
slow=""   # the background slow tests' process (group), while they run

stage() { echo "== test.sh at $SECONDS s: $*"; }

# The processors left to the foreground: half while the slow tests run.
free_jobs() {
  if [ -n "$slow" ]; then echo $(( jobs > 1 ? jobs / 2 : 1 )); else echo "$jobs"; fi
}

# Waits for the slow tests, shows their log, and fails if they failed.
finish_slow() {
  local status=0
  wait "$slow" || status=$?
  slow=""
  stage "plain build: slow tests finished (log: $slow_log)"
  cat "$slow_log"
  return "$status"
}

# The slow tests' verdict as soon as there is one: when they have ended, or when their log shows
# a failed test (the rest are then stopped), so that a failure there stops the run early.
poll_slow() {
  [ -n "$slow" ] || return 0
  if grep -q -E '\*\*\*(Failed|Exception|Timeout)|\*\*\*Not Run' "$slow_log"; then
    stop_slow
    finish_slow || true
    return 1
  fi
  if ! kill -0 "$slow" 2>/dev/null; then finish_slow; fi
}

stop_slow() {
  if [ -n "$slow" ]; then kill -- -"$slow" 2>/dev/null || true; fi
}
trap stop_slow EXIT
trap 'exit 130' INT TERM

stage "set-up"
bash "$top/scripts/setup.sh"

stage "plain build"
KELVARA_BUILD_DIR="$plain" KELVARA_JOBS="$jobs" bash "$top/scripts/build.sh" -DKELVARA_BENCHMARKS=ON
stage "plain build: quick tests"
ctest --test-dir "$plain" --output-on-failure --parallel "$jobs" --label-exclude slow

stage "plain build: slow tests start in the background"
# A job of its own (job control on), so that its process group can be stopped as one.
set -m
ctest --test-dir "$plain" --output-on-failure --parallel "$(( jobs > 1 ? jobs / 2 : 1 ))" \
  --label-regex slow --fixture-exclude-setup kelvara_package > "$slow_log" 2>&1 &
slow=$!
set +m

stage "sanitized build"
KELVARA_BUILD_DIR="$sanitized" KELVARA_JOBS="$(free_jobs)" bash "$top/scripts/build.sh" \
  -DKELVARA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
poll_slow
stage "sanitized build: tests"
ctest --test-dir "$sanitized" --output-on-failure --parallel "$(free_jobs)"
poll_slow

stage "fuzz"
KELVARA_JOBS="$(free_jobs)" bash "$top/scripts/fuzz.sh" 60
poll_slow

if [ -n "$slow" ]; then finish_slow; fi
stage "every test passed"
