#!/usr/bin/env bash
# Installs the Debian packages that building and running Tovrik need, and the packages named as
# arguments (scripts/test.sh names the test packages), as far as they are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins
  nlohmann-json3-dev libpugixml-dev libcli11-dev
  libhidapi-dev libusb-1.0-0-dev
  libcurl4-openssl-dev
  libsqlite3-dev libsodium-dev libmicrohttpd-dev
  libpq-dev                                    # the server's PostgreSQL storage
  libsecret-1-dev
  "$@"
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
