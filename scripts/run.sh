#!/usr/bin/env bash
# The project's run command: installs what is missing, builds the client and the server
# simulator (Release, without tests, in build/run), prepares a demo folder and runs the
# client against the simulator on loopback.
#
#   scripts/run.sh [screenshot.png]
#
# - The demo folder build/run/demo gets its own LbRemote.ini: AutoConnect=0, the
#   simulator's address 127.0.0.1 and port 50138, and the sample batch as the batch
#   loaded at start.
# - With a local display ($DISPLAY such as ":0") the client's window opens there on the
#   connect page with that address filled in: press Connect, then log in with the PIN
#   printed below. The demo ends when the window is closed.
# - Without a display the client runs under Xvfb and goes the whole road by itself: it
#   finds the simulator by broadcast (inside the isolated network only), connects, logs
#   in with the demo PIN (switch -p) and lands on the queue page with the sample batch.
#   A picture of its window is saved (default build/run/demo/screenshot.png), the demo
#   ends by itself and the settings file is set back to AutoConnect=0 (also when the run
#   is interrupted).
# - The simulator and the client run inside scripts/netisolate, a network namespace with
#   only loopback: nothing of the demo reaches the network, not even a discovery
#   broadcast if the operator switches the connect page to Auto.
#
# Environment: LB_RUN_BUILD_DIR (default build/run), LB_SCREENSHOT_AFTER_MS (default 6000).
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

  # The demo folder is the client's program folder: settings, pictures, help, batch and
  # the language libraries (the client speaks the desktop's language, or -L's).
  mkdir -p "$demo/instance"
  cp assets/demo/SampleBatch.xml assets/StoneWall.bmp assets/Metal01.bmp "$build"/bin/???.so "$demo/"
  rm -rf "$demo/Help"
  cp -r assets/Help "$demo/Help"

  exec scripts/netisolate "$root/scripts/run.sh" --isolated "$shot"
fi

# --- Inside the network namespace ------------------------------------------------------
# The namespace is private, so the simulator can take the client's default port: TCP
# 50138, and discovery requests on UDP 50139 answered to 50138.
shot=$2
log=$demo/lbsim.log
port=50138
pin=1234

"$build/bin/lbsim" --bind 127.0.0.1 --port "$port" --discovery-ports "$port" >"$log" 2>&1 &
sim=$!
# Whoever starts the client from the demo folder later, outside the isolated network,
# must not find it set to broadcast, however this run ends.
finish() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  if [ -f "$demo/LbRemote.ini" ]; then
    sed -i 's/^AutoConnect=.*/AutoConnect=0/' "$demo/LbRemote.ini"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

for _ in $(seq 600); do
  grep -q '^listening tcp ' "$log" && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^listening tcp ' "$log"; then
  echo "run.sh: the simulator did not start; its log:" >&2
  cat "$log" >&2
  exit 1
fi

# A fresh settings file for every run, with the grade column widened as an operator
# would once; the pictures and the help lie beside the program.
write_settings() {
  cat >"$demo/LbRemote.ini" <<EOF
[Client]
AutoConnect=$1
Address=127.0.0.1
Port=$port
LastBatch=$demo/SampleBatch.xml
ColWidth1=120
EOF
}

export LB_PROGRAM_FOLDER=$demo
export LB_INSTANCE_FOLDER=$demo/instance
cd "$demo"

source "$root/scripts/machine.sh"
case "$(lb_demo_mode "${DISPLAY:-}")" in
  window)
    write_settings 0
    cat <<EOF
Simulator listening on 127.0.0.1:$port (log: $log)
Demo folder: $demo
Press Connect on the connect page, then log in.
Demo operator: Ann Fitter, PIN $pin (also: Bob Lube 4321, Dana Service 7777)
EOF
    "$build/bin/Lb_Clnt"
    ;;
  *)
    if [ -n "${DISPLAY:-}" ]; then
      echo "The display $DISPLAY is not reachable from the isolated network; using Xvfb instead."
    fi
    write_settings 1
    echo "Simulator listening on 127.0.0.1:$port (log: $log); the client finds it by broadcast and logs in with PIN $pin."
    rm -f "$shot"
    mkdir -p "$(dirname "$shot")"
    status=0
    LB_SCREENSHOT=$shot LB_SCREENSHOT_AFTER_MS=${LB_SCREENSHOT_AFTER_MS:-6000} \
      xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/Lb_Clnt" -p "$pin" || status=$?
    if [ "$status" -ne 0 ] || [ ! -f "$shot" ]; then
      echo "run.sh: no screenshot was taken" >&2
      exit 1
    fi
    echo "Screenshot of the client's window: $shot"
    ;;
esac
