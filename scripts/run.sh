#!/usr/bin/env bash
# Sets up, builds the programs and starts Tovrik with the arguments given: on the cable adapter
# when one is plugged in, otherwise in its try-it-out mode (Tovrik --demo). One line on stderr
# says which.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

chosen=""
for arg in "$@"; do
  case "$arg" in
    --demo) chosen="in its try-it-out mode, as asked" ;;
    --virtual-cartridge|--virtual-cartridge=*) chosen="on the virtual cartridge given" ;;
    --help|--version) exec build/Tovrik "$@" ;;
  esac
done
if [ -n "$chosen" ]; then
  echo "run.sh: starting Tovrik $chosen" >&2
  exec build/Tovrik "$@"
fi
if build/tovrik-cli --quiet device list 2>/dev/null | grep -q ' adapter$'; then
  echo "run.sh: the cable adapter is plugged in: starting Tovrik on it" >&2
  exec build/Tovrik "$@"
fi
echo "run.sh: no cable adapter is plugged in: starting Tovrik in its try-it-out mode (Tovrik --demo)" >&2
exec build/Tovrik --demo "$@"
