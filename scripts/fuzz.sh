#!/usr/bin/env bash
# Builds the libFuzzer target in build-fuzz/ (clang) and runs it from the seed corpus for a
# bounded time: the first argument, in seconds (default 60). New inputs go to a scratch copy of
# the corpus, so the repository is left as it is. Fails on any finding, showing the log's end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${KELVARA_FUZZ_BUILD_DIR:-$top/build-fuzz}
mkdir -p "$build"
if ! { cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DKELVARA_TESTS=OFF -DKELVARA_FUZZ=ON &&
       cmake --build "$build" --parallel "${KELVARA_JOBS:-8}"; } > "$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "fuzz: the build failed (log: $build/build.log)"
  exit 1
fi

corpus="$build/corpus"
findings="$build/findings"
log="$build/fuzz.log"
rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
cp "$top/tests/fuzz/corpus/"* "$corpus/"
if ! "$build/kelvara_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=1024 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" > "$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: a finding, in $findings/ (replay: $build/kelvara_fuzz <file>; log: $log)"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: $runs inputs in $seconds s, no finding; $(ls "$corpus" | wc -l) in the corpus" \
  "(log: $log)"
