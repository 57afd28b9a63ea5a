#!/usr/bin/env bash
# The project's packaging command: installs what is missing, builds Release in
# build/package with Debian's hardening flags (dpkg-buildflags), and makes
#   build/package/lubeline-client_<version>_amd64.deb   the client, lbsim, help, pictures,
#                                                       language libraries, desktop entry
#   build/package/Shmcomms-<version>-win32.zip          the DLL and its text for integrators
# then checks the package with lintian (no error allowed).
#
#   scripts/package.sh            both, and lintian
#   scripts/package.sh --deb-only the .deb alone, without the Windows DLL (the tests)
#
# Environment: LB_PACKAGE_BUILD_DIR (default build/package).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_PACKAGE_BUILD_DIR:-$root/build/package}
deb_only=0
[ "${1:-}" = "--deb-only" ] && deb_only=1

scripts/setup.sh

# Debian's compiler and linker flags (hardening: fortify, stack protector, relro, now),
# given to this build alone: the Windows DLL's sub-build keeps its own.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

dll=ON
[ "$deb_only" = 1 ] && dll=OFF
# The Wine tests are not built here, so the machine's Wine architecture does not matter.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DLB_BUILD_TESTS=OFF -DLB_BUILD_BENCH=OFF -DLB_BUILD_SHMCOMMS_DLL=$dll -DLB_WINE_ARCH=i686 \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/lubeline-client_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lubeline-client_*_amd64.deb)
echo "package: $deb"

if [ "$deb_only" = 0 ]; then
  cmake --build "$build" --target shmcomms_zip
  echo "archive: $(ls "$build"/Shmcomms-*-win32.zip)"
  lintian --fail-on error --info "$deb"
fi
