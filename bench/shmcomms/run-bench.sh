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

cmake --build "$build" --target shmcomms_win32
trap '"$wine_run" cleanup "$state"' EXIT
"$wine_run" setup "$state" "$build/shmcomms-win32/bin/shmprobe.exe"
"$wine_run" run "$state" "$build/shmcomms-win32/bin/shmbench.exe" "$count"
