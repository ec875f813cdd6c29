#!/usr/bin/env bash
# Builds the suite (release), creates the sample table SystemMenu.XDB when it
# is missing and prints it; starts the test application once it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2

bash scripts/run-sample.sh
