#!/usr/bin/env bash
# Builds the suite (release) and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2

if [ -x build/release/tools/xdb/xdb ]; then
  exec bash scripts/run-sample.sh
fi
echo "Built. No program to start yet: the xdb tool and the test application come later."
