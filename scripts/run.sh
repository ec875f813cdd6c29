#!/usr/bin/env bash
# Builds the test application and xdb (release), creates the sample table
# SystemMenu.XDB beside the test application when it is missing, and starts
# the test application in a window. Arguments go to the program: --data FILE
# opens another data file, --render-png FILE draws the main form into FILE
# and ends (no display needed).
#
# With --server first, it starts a private PostgreSQL server in build/pg
# (stopped again when the program ends), copies the sample table into it
# (its definition and records, with xdb copy) and opens the test application
# on the server table instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what this script starts: the test application, and xdb for the sample
# table (the tests and benchmarks are built by scripts/test.sh).
cmake --build build/release -j2 --target quorvel-app xdb

server=false
if [ "${1:-}" = "--server" ]; then
  server=true
  shift
fi

bash scripts/run-sample.sh

app=build/release/app/quorvel-app
rendering=false
for a in "$@"; do [ "$a" = "--render-png" ] && rendering=true; done
if ! $rendering && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display to open a window on; start one (for instance: xvfb-run bash scripts/run.sh)" >&2
  echo "run: or draw the main form into a file: bash scripts/run.sh --render-png main.png" >&2
  exit 1
fi
if $server; then
  xdb=build/release/tools/xdb/xdb
  sample=build/release/app/SystemMenu.XDB
  bash scripts/pg-server.sh start build/pg
  trap 'bash scripts/pg-server.sh stop build/pg' EXIT
  location="postgresql:///qdb_test?host=$(readlink -f build/pg/run)&user=qdb_test#SystemMenu"
  "$xdb" copy "$sample" "$location"
  echo
  echo "Starting $app on $location"
  "$app" --data "$location" "$@"
  exit
fi
echo
echo "Starting $app"
exec "$app" "$@"
