#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each of them in turn.
#
#   bash scripts/fuzz.sh [target...]     every target when none is named
#
# FUZZ_SECONDS  time per target (default 20)
# FUZZ_NICE     niceness of the fuzzers (default 0; long runs use 19)
# FUZZ_SEED     libFuzzer's random seed (default: a new one each run); the
#               test command fixes it, so that its short run is the same each
#               time and a failure there is one anybody can replay
# FUZZ_BUILD_ONLY=1  configure and build, run nothing
#
# Each target starts from its seed corpus and kept inputs (tests/fuzz/corpus
# and tests/fuzz/regressions, never written) plus what earlier runs found
# (build/fuzz/work/<target>). An input that fails a check or crashes is
# written to build/fuzz/crashes/<target>/; once the fault is mended, copy it
# to tests/fuzz/regressions/<target>/ so every test run replays it.
#
# Prints one line per target and exits non-zero when any target failed.
set -uo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (Debian package clang)" >&2
  exit 2
fi
seconds=${FUZZ_SECONDS:-20}
niceness=${FUZZ_NICE:-0}
seed_option=()
[ -n "${FUZZ_SEED:-}" ] && seed_option=(-seed="$FUZZ_SEED")
all_targets=(filter_lines schema_text form_text damaged_data_file)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

mkdir -p build
CC=clang CXX=clang++ cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDB_FUZZ=ON \
  >build/fuzz-configure.log 2>&1 || { cat build/fuzz-configure.log; exit 1; }
build_targets=()
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
cmake --build build/fuzz -j2 --target "${build_targets[@]}" || exit 1
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for target in "${targets[@]}"; do
  work=build/fuzz/work/$target
  crashes=build/fuzz/crashes/$target
  log=build/fuzz/$target.log
  mkdir -p "$work" "$crashes" "tests/fuzz/regressions/$target"
  start=$(date +%s)
  # A single input that takes 30 s is a hang, and a failure.
  nice -n "$niceness" "build/fuzz/fuzz_$target" -max_total_time="$seconds" "${seed_option[@]}" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$work" "tests/fuzz/corpus/$target" "tests/fuzz/regressions/$target" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  kept=$(find "$work" -type f | wc -l)
  if [ $status -eq 0 ]; then
    result="0 crashes"
  else
    failed=1
    result="1 crash (exit $status): $(ls -t "$crashes" | head -1 | sed "s|^|$crashes/|"), log $log"
    grep -m1 -E "qdb fuzz check failed|ERROR: |SUMMARY: " "$log" | sed 's/^/    /'
  fi
  echo "fuzz $target: ${runs:-0} runs in $(( $(date +%s) - start )) s, $kept inputs found, $result"
done
exit $failed
