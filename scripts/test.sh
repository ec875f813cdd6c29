#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test through CTest (benchmarks are built and run at a tiny size).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQDB_SANITIZE=ON -DQDB_WERROR=ON
cmake --build build/asan -j2
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/asan --output-on-failure -j2

# The installed package, the example built on it and the Debian package.
bash scripts/package-check.sh

# ---- fuzzing, where clang is installed ----
# The saved inputs of every fuzz target were replayed above (fuzz_tests); this
# builds the libFuzzer targets in build/fuzz and runs each for 20 seconds
# from a fixed seed; the long runs with new seeds are in scripts/soak.sh.
if command -v clang++ >/dev/null 2>&1; then
  FUZZ_SECONDS=20 FUZZ_SEED=1 bash scripts/fuzz.sh
else
  echo "fuzz: clang++ is not installed; only the saved inputs were replayed"
fi
