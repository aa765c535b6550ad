#!/usr/bin/env bash
# Takes the AppStream screenshot, try-it-out.png: the program in its try-it-out mode on a private
# X server, in a scratch data folder, cropped to the window. Usage: take-screenshot.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
out="$(dirname "$(realpath "$0")")/try-it-out.png"
scratch=$(mktemp -d)
trap 'kill "$program" "$xserver" 2>/dev/null || true; rm -rf "$scratch"' EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xserver=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch"
chmod 700 "$scratch"

"$build/Tovrik" --demo >/dev/null 2>&1 &
program=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Tessaly GBA$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "take-screenshot.sh: no window" >&2; exit 1; }
sleep 3   # the first paint and the cartridge's reading
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip "$out"
echo "$out"
