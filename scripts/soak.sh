#!/usr/bin/env bash
# Long runs that CI only samples: the model-based tests of every editing
# surface over many seeds. Builds the ASan tree first (as the test command
# does). SOAK_SEEDS sets the seed count per model test (default 300),
# SOAK_STEPS the steps per seed (default: each test's own).
# Then the storage engine under attack: each fuzz target for FUZZ_SECONDS
# (default 600; needs clang), the kill loop for SOAK_KILLS kills (default
# 1000; SOAK_KILL_SEED replays a run), and the concurrent writers with
# SOAK_STRESS_STEPS steps and SOAK_STRESS_SECONDS seconds per writer
# (defaults 3000 and 600), on a data file and on a table on a private
# PostgreSQL server that this script starts and stops (scripts/pg-server.sh,
# in build/asan/soak-pg).
# SOAK_PARTS picks the runs (default "models fuzz kills stress"); SOAK_BUILD=0
# skips building the ASan tree when it is known to be current.
# Prints one line per measure and exits non-zero on any failure, loss or
# crash.
set -uo pipefail
cd "$(dirname "$0")/.."

parts=" ${SOAK_PARTS:-models fuzz kills stress} "
part() { [[ "$parts" == *" $1 "* ]]; }

bash scripts/install-deps.sh
if [ "${SOAK_BUILD:-1}" != 0 ]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQDB_SANITIZE=ON -DQDB_WERROR=ON >/dev/null || exit 1
  cmake --build build/asan -j2 || exit 1
fi

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QDB_MODEL_SEEDS=${SOAK_SEEDS:-300}
[ -n "${SOAK_STEPS:-}" ] && export QDB_MODEL_STEPS=$SOAK_STEPS

failed=0
# <test program> <what it drives>
models=(
  "build/asan/tests/grid/grid_tests|explorer main form"
  "build/asan/tests/app/app_tests|test application main form"
  "build/asan/tests/table/table_tests|table adapter under data links"
  "build/asan/tests/storage/storage_tests|storage engine on a large table"
)
part models || models=()
for entry in "${models[@]}"; do
  program=${entry%%|*}
  what=${entry#*|}
  start=$(date +%s)
  if "$program" --gtest_filter='*Model*' > "build/asan/soak-$(basename "$program").log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  echo "model $what: $QDB_MODEL_SEEDS seeds, $result in $(( $(date +%s) - start )) s (log: build/asan/soak-$(basename "$program").log)"
done

# ---- the storage engine under attack ----

# Fuzzing: one target at a time, each for FUZZ_SECONDS, at low priority.
if ! part fuzz; then
  :
elif command -v clang++ >/dev/null 2>&1; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-600} FUZZ_NICE=${FUZZ_NICE:-19} bash scripts/fuzz.sh || failed=1
else
  echo "fuzz: clang++ is not installed (Debian package clang): not run"
  failed=1
fi

# The kill loop: writers killed with SIGKILL in the middle of posts, deletes,
# creations and schema saves; every file checked after each kill.
if part kills; then
  kill_seed=${SOAK_KILL_SEED:-$(date +%s)}
  kill_folder=build/asan/soak-kills
  rm -rf "$kill_folder"
  mkdir -p "$kill_folder"
  start=$(date +%s)
  if build/asan/tests/faults/kill_driver supervise "$kill_folder" "${SOAK_KILLS:-1000}" "$kill_seed" \
      > build/asan/soak-kills.log 2>&1; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  grep '^kill loop:' build/asan/soak-kills.log
  echo "kill loop: $result in $(( $(date +%s) - start )) s, seed $kill_seed (log: build/asan/soak-kills.log)"
fi

# Concurrent writers on one table, each through another path: on a data
# file, then on a server table.
if part stress; then
  pg_folder=build/asan/soak-pg
  trap 'bash scripts/pg-server.sh stop "$pg_folder" >/dev/null 2>&1' EXIT
  pg_started=1
  bash scripts/pg-server.sh start "$pg_folder" > build/asan/soak-pg.log 2>&1 || pg_started=0
  export QDB_PG_SOCKET="$PWD/$pg_folder/run" QDB_PG_USER=qdb_test QDB_PG_DATABASE=qdb_test
  for leg in File Server; do
    log=build/asan/soak-stress-$leg.log
    if [ "$leg" = Server ] && [ "$pg_started" = 0 ]; then
      echo "concurrent writers, server table: the private server did not start (log: build/asan/soak-pg.log)"
      failed=1
      continue
    fi
    start=$(date +%s)
    if QDB_STRESS_STEPS=${SOAK_STRESS_STEPS:-3000} QDB_STRESS_SECONDS=${SOAK_STRESS_SECONDS:-600} \
        build/asan/tests/stress/stress_tests --gtest_filter="*SharedTableStress.*/$leg" > "$log" 2>&1; then
      result=passed
    else
      result=FAILED
      failed=1
    fi
    stored=$(sed -n 's/^stress: //p' "$log" | tail -1)
    problems=$(grep -c 'Failure$' "$log")
    where=$([ "$leg" = File ] && echo "data file" || echo "server table")
    echo "concurrent writers, $where: ${stored:-nothing reported}; $problems problems (lost updates, unclear refusals), $result in $(( $(date +%s) - start )) s (log: $log)"
  done
  bash scripts/pg-server.sh stop "$pg_folder" >/dev/null 2>&1
  trap - EXIT
fi
exit $failed
