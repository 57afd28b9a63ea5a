#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/machine.sh"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-x11-0 libxcb-cursor0 libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libpugixml-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  xvfb xauth iproute2 util-linux fonts-dejavu-core
  clang libclang-rt-14-dev  # the fuzzers: clang and its libFuzzer
  dpkg-dev lintian librsvg2-bin appstream
  libssl-dev  # the journal's chain: OpenSSL's SHA-256
  chromium    # the journal report's test opens it in a headless browser
  faketime xdotool x11-apps python3  # the long run and the simulator's schedule: one faked clock, an operator played through the window
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=$(lb_sudo_for "$(id -u)")
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
