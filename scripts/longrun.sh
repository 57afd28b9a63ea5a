#!/usr/bin/env bash
# The long run: the client and the server simulator through a simulated working week
# (Saturday 2026-10-24 in Europe/Berlin onwards: the summer-time change, the month end, a
# restart every night, an outage of hours, network drops), under one clock that libfaketime
# runs 60 times fast through working hours and jumps across nights, on a virtual display
# inside the network-isolation wrapper; an operator is played from outside through the
# window. At the end it prints the figures and the checks, and fails on a fault.
#
#   scripts/longrun.sh [days]      the full run (default 8 days, about 45 minutes)
#   scripts/longrun.sh --short     one compressed day (the test command's version)
#
# Builds Lb_Clnt, lbsim and lbjournal (Release) in build/longrun; the run's files go to
# build/longrun/trial-<days> (the client's folder, the simulator's truth log, report.json).
# Environment: LB_LONGRUN_BUILD_DIR (default build/longrun), LB_LONGRUN_BIN (use the
# programs of another build instead; nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_LONGRUN_BUILD_DIR:-$root/build/longrun}

case "${1:-8}" in
  --short) mode=(--short); name=short ;;
  *[!0-9]*|'') echo "usage: $0 [days | --short]" >&2; exit 2 ;;
  *) mode=(--days "${1:-8}"); name="${1:-8}days" ;;
esac

if [ -n "${LB_LONGRUN_BIN:-}" ]; then
  bin=$LB_LONGRUN_BIN
else
  scripts/setup.sh
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLB_BUILD_TESTS=OFF -DLB_BUILD_BENCH=OFF -DLB_BUILD_SHMCOMMS_DLL=OFF >/dev/null
  cmake --build "$build" --target Lb_Clnt lbsim lbjournal -j "$(nproc)"
  bin=$build/bin
fi

exec scripts/netisolate python3 "$root/tools/longrun/longrun.py" --bin "$bin" \
  --work "$build/trial-$name" --root "$root" "${mode[@]}"
