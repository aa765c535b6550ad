#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit, integration, GUI and install tests (ctest in
# build/, built with the tests and with warnings as errors), then the fuzz harnesses, each
# replaying its corpus and fuzzing for 15 s (ctest in build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."

test_packages=(
  clang libclang-rt-14-dev                     # the fuzz harnesses (libFuzzer, sanitizers)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev   # cpp-httplib: the server benchmark's reference
  libmgba-dev                                  # the cheat files' test against mGBA's own parser
  libssl-dev                                   # the component tests' TLS peers
  gnome-keyring dbus dbus-x11 libglib2.0-bin   # the Secret Service tests' private session
  python3 python3-pil xvfb xdotool imagemagick fonts-dejavu-core   # the GUI tests
  trayer weston qt6-wayland                    # the GUI tests' tray host and Wayland compositor
  openbox                                      # the GUI tests' window manager (file drops need one)
  desktop-file-utils dpkg-dev file             # the install test: the desktop entry, cpack -G DEB
  lintian appstream                            # the install test: the package and the metainfo checked
  shared-mime-info xdg-utils libfile-mimeinfo-perl   # the install test: our MIME types known
  bash-completion zsh fish                     # the completion tests run each shell's script
  libmgba-dev                                  # the emulator reads what we write for it
  postgresql-15 postgresql-contrib             # the server tests' own PostgreSQL (pg_trgm in contrib)
)
bash scripts/setup.sh "${test_packages[@]}"

# With TOVRIK_BUILD_LOCK naming a file, builds take turns on it (a machine several people build on).
locked() { if [ -n "${TOVRIK_BUILD_LOCK:-}" ]; then flock "$TOVRIK_BUILD_LOCK" "$@"; else "$@"; fi; }

cmake -S . -B build -G Ninja -DBUILD_TESTING=ON -DTOVRIK_WERROR=ON >/dev/null
locked cmake --build build
ctest --test-dir build --output-on-failure -j2
cmake -S . -B build-fuzz -G Ninja -DTOVRIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
locked cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure
