#!/usr/bin/env bash
# Installs the Debian packages that building and testing need and that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  nlohmann-json3-dev libpugixml-dev
  libhidapi-dev libusb-1.0-0-dev
  libcurl4-openssl-dev libssl-dev openssl
  libsqlite3-dev libsodium-dev libcpp-httplib-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11
  libglib2.0-bin
  python3-pil
  xvfb xdotool imagemagick python3 fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
