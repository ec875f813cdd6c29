#!/usr/bin/env bash
# Long runs that CI only samples: the model-based tests of every editing
# surface over many seeds, and the multi-process stress run on one shared
# file for many more steps. Builds the ASan tree first (as the test command
# does). SOAK_SEEDS sets the seed count per model test (default 300),
# SOAK_STEPS the steps per seed (default: each test's own), STRESS_STEPS the
# steps of each stress process (default 5000).
# Prints one line per measure and exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQDB_SANITIZE=ON -DQDB_WERROR=ON >/dev/null || exit 1
cmake --build build/asan -j2 || exit 1

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QDB_MODEL_SEEDS=${SOAK_SEEDS:-300}
[ -n "${SOAK_STEPS:-}" ] && export QDB_MODEL_STEPS=$SOAK_STEPS

failed=0
# <test program>|<what it drives>
models=(
  "build/asan/tests/grid/grid_tests|explorer main form"
  "build/asan/tests/app/app_tests|test application main form"
  "build/asan/tests/table/table_tests|table adapter under data links"
)
for entry in "${models[@]}"; do
  program=${entry%%|*}
  what=${entry#*|}
  log="build/asan/soak-$(basename "$program").log"
  start=$(date +%s)
  if "$program" --gtest_filter='*Model*' > "$log" 2>&1; then result=passed; else result=FAILED; failed=1; fi
  echo "model $what: $QDB_MODEL_SEEDS seeds, $result in $(( $(date +%s) - start )) s (log: $log)"
done

log=build/asan/soak-stress.log
start=$(date +%s)
if QDB_STRESS_STEPS=${STRESS_STEPS:-5000} QDB_STRESS_SECONDS=${STRESS_SECONDS:-600} QDB_STRESS_SEED=${STRESS_SEED:-$RANDOM} \
   build/asan/tests/stress/stress_tests --gtest_filter='SharedFileStress.*' > "$log" 2>&1; then result=passed; else result=FAILED; failed=1; fi
echo "stress (4 processes): $(grep -E '^stress:' "$log" | sed 's/^stress: //'), $result in $(( $(date +%s) - start )) s (log: $log)"
exit $failed
