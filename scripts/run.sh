#!/usr/bin/env bash
# The project's run command: installs what is missing, builds the client and the server
# simulator (Release, without tests, in build/run), prepares a demo folder and runs the
# client against the simulator on loopback.
#
#   scripts/run.sh [screenshot.png]
#
# - The demo folder build/run/demo gets its own LbRemote.ini: AutoConnect=0, the
#   simulator's address 127.0.0.1 and port, and the sample batch as the batch loaded at
#   start. The client starts on the connect page with that address filled in: press
#   Connect, then log in with the PIN printed below.
# - With a local display ($DISPLAY such as ":0") the client's window opens there; the
#   demo ends when the window is closed. Without one the client runs under Xvfb, a
#   picture of its window is saved (default build/run/demo/screenshot.png) and the demo
#   ends by itself.
# - The simulator and the client run inside scripts/netisolate, a network namespace with
#   only loopback: nothing of the demo reaches the network, not even a discovery
#   broadcast if the operator switches the connect page to Auto.
#
# Environment: LB_RUN_BUILD_DIR (default build/run), LB_SCREENSHOT_AFTER_MS (default 4000).
set -euo pipefail
caller_dir=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_RUN_BUILD_DIR:-$root/build/run}
demo=$build/demo

if [ "${1:-}" != "--isolated" ]; then
  shot=$(cd "$caller_dir" && realpath -m "${1:-$demo/screenshot.png}")

  scripts/setup.sh
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLB_BUILD_TESTS=OFF -DLB_BUILD_BENCH=OFF -DLB_BUILD_SHMCOMMS_DLL=OFF >/dev/null
  cmake --build "$build" --target Lb_Clnt lbsim -j "$(nproc)"

  # The demo folder is the client's program folder: settings, pictures, help, batch.
  mkdir -p "$demo/instance"
  cp assets/demo/SampleBatch.xml assets/StoneWall.bmp assets/Metal01.bmp "$demo/"
  rm -rf "$demo/Help"
  cp -r assets/Help "$demo/Help"

  exec scripts/netisolate "$root/scripts/run.sh" --isolated "$shot"
fi

# --- Inside the network namespace ------------------------------------------------------
shot=$2
log=$demo/lbsim.log

"$build/bin/lbsim" --bind 127.0.0.1 --port 0 --discovery-ports none >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening tcp .*:\([0-9][0-9]*\)$/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: the simulator did not start; its log:" >&2
  cat "$log" >&2
  exit 1
fi

# A fresh settings file for every run: connect by address, never by broadcast.
cat >"$demo/LbRemote.ini" <<EOF
[Client]
AutoConnect=0
Address=127.0.0.1
Port=$port
LastBatch=$demo/SampleBatch.xml

[Theme]
Background=$demo/StoneWall.bmp
InsertBg=$demo/Metal01.bmp
EOF

cat <<EOF
Simulator listening on 127.0.0.1:$port (log: $log)
Demo folder: $demo
Press Connect on the connect page, then log in.
Demo operator: Ann Fitter, PIN 1234 (also: Bob Lube 4321, Dana Service 7777)
EOF

export LB_PROGRAM_FOLDER=$demo
export LB_INSTANCE_FOLDER=$demo/instance
cd "$demo"

case "${DISPLAY:-}" in
  :*)
    "$build/bin/Lb_Clnt"
    ;;
  *)
    if [ -n "${DISPLAY:-}" ]; then
      echo "The display $DISPLAY is not reachable from the isolated network; using Xvfb instead."
    fi
    rm -f "$shot"
    mkdir -p "$(dirname "$shot")"
    LB_SCREENSHOT=$shot LB_SCREENSHOT_AFTER_MS=${LB_SCREENSHOT_AFTER_MS:-4000} \
      xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/Lb_Clnt"
    if [ ! -f "$shot" ]; then
      echo "run.sh: no screenshot was taken" >&2
      exit 1
    fi
    echo "Screenshot of the client's window: $shot"
    ;;
esac
