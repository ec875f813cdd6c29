#!/usr/bin/env bash
# Creates the sample table SystemMenu.XDB in the release build's app/ folder
# (beside the test application, which looks for it in its own folder) when
# it is missing, then prints it with xdb. An argument names another file;
# XDB names another xdb program (say, of a debug build).
set -euo pipefail
cd "$(dirname "$0")/.."

xdb=${XDB:-build/release/tools/xdb/xdb}
table=${1:-build/release/app/SystemMenu.XDB}

if [ ! -x "$xdb" ]; then
  echo "run-sample: $xdb not found; build the release first (bash scripts/run.sh)" >&2
  exit 1
fi
mkdir -p "$(dirname "$table")"
"$xdb" sample "$table"
echo
"$xdb" dump "$table"
