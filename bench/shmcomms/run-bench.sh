#!/usr/bin/env bash
# Builds and runs the Shmcomms round-trip benchmark under Wine on a private X display.
#   bench/shmcomms/run-bench.sh [build dir, default build/test] [exchanges, default 10000]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Nothing here needs the network; run with loopback only, like the tests.
if [ "${LB_NETISOLATED:-}" != "1" ]; then
  exec "$root/scripts/netisolate" "$0" "$@"
fi
build=$(realpath "${1:-$root/build/test}")
count=${2:-10000}
wine_run=$root/tests/shmcomms/wine/run-wine.sh
state=$build/shmcomms-wine-bench

# The Windows programs the build's Wine tests run: 32-bit where this machine runs
# 32-bit programs, 64-bit otherwise.
cached() { sed -n "s/^$1:INTERNAL=//p" "$build/CMakeCache.txt"; }
bin=$(cached SHMCOMMS_WINE_BIN)
cmake --build "$build" --target "$(cached SHMCOMMS_WINE_TARGET)"
trap '"$wine_run" cleanup "$state"' EXIT
"$wine_run" setup "$state" "$bin/shmprobe.exe"
"$wine_run" run "$state" "$bin/shmbench.exe" "$count"
