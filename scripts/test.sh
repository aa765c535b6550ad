#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and integration tests (ctest in build/), then
# the fuzz harnesses, each replaying its corpus and fuzzing for 15 s (ctest in build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2
cmake -S . -B build-fuzz -G Ninja -DTOVRIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure
