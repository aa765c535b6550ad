#!/usr/bin/env bash
# Configures build/ and builds the programs, their libraries and the udev matcher: what
# `cmake --install build` installs. Tests and benchmarks are built by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# With TOVRIK_BUILD_LOCK naming a file, builds take turns on it (a machine several people build on).
locked() { if [ -n "${TOVRIK_BUILD_LOCK:-}" ]; then flock "$TOVRIK_BUILD_LOCK" "$@"; else "$@"; fi; }

cmake -S . -B build -G Ninja >/dev/null
locked cmake --build build --target Tovrik tovrik-cli tovrik-server Vestrel tovrik-adapter-match
