#!/usr/bin/env bash
# Runs the Windows test programs under Wine on a private X display (Xvfb). The display,
# the Wine prefix and a persistent wineserver are set up once and shared by all runs, so
# each run costs only the programs' own start. The setup's probe program says which
# Wine: 32-bit for a 32-bit program (the default), 64-bit for a 64-bit one.
#   run-wine.sh setup <state-dir> [probe.exe]
#   run-wine.sh run <state-dir> <program.exe> [arguments...]
#   run-wine.sh cleanup <state-dir>
set -euo pipefail

mode=${1:?mode}
state=${2:?state directory}
shift 2
mkdir -p "$state"
state=$(cd "$state" && pwd)

# Which Wine a Windows program needs, from its PE header.
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/machine.sh"

# The library under test gives the master's window 2000 ms of real time, and the suite's
# other tests may keep both cores busy: where allowed, the display, the wineserver and the
# programs run ahead of them.
read -r -a boost <<<"$(lb_priority_boost)"

if [ "$mode" = setup ]; then
  arch=i686
  [ "$#" -gt 0 ] && arch=$(lb_pe_arch "$1")
  echo "$arch" >"$state/arch"
fi
arch=$(cat "$state/arch" 2>/dev/null || echo i686)
if [ "$arch" = x86_64 ]; then
  export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
else
  export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32
fi
export WINEPREFIX=$state/prefix-$arch
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them would wait for a click.
# No menu builder: it would write desktop entries into the user's home.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export HOME=${HOME:-$state}

stop_display() {
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$state/xvfb.pid"
  fi
  rm -f "$state/display"
}

case "$mode" in
setup)
  # Leftovers of an interrupted earlier run.
  "$WINESERVER" -k >/dev/null 2>&1 || true
  stop_display

  rm -f "$state/display.new"
  setsid "${boost[@]}" Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 \
    3>"$state/display.new" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 1 600); do
    [ -s "$state/display.new" ] && break
    sleep 0.1
  done
  if [ ! -s "$state/display.new" ]; then
    echo "run-wine: Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    exit 1
  fi
  echo ":$(tr -d '[:space:]' <"$state/display.new")" >"$state/display"
  rm -f "$state/display.new"
  export DISPLAY=$(cat "$state/display")

  mkdir -p "$WINEPREFIX"
  if ! "${boost[@]}" "$WINESERVER" -p </dev/null >"$state/wineserver.log" 2>&1; then
    echo "run-wine: the $arch wineserver did not start:" >&2
    cat "$state/wineserver.log" >&2
    exit 1
  fi
  # A fresh prefix takes a while to create; later runs find it ready.
  if ! "${boost[@]}" "$WINELOADER" wineboot --init </dev/null >"$state/wineboot.log" 2>&1; then
    echo "run-wine: the $arch Wine prefix could not be made:" >&2
    tail -n 20 "$state/wineboot.log" >&2
    exit 1
  fi
  # The first window of the session waits for Wine's desktop; let the probe wait for it.
  if [ "$#" -gt 0 ]; then
    probe=$(realpath "$1")
    (cd "$(dirname "$probe")" && "${boost[@]}" "$WINELOADER" "$probe") </dev/null >>"$state/wineboot.log" 2>&1
    # And keeps it up for the cases; the cleanup's wineserver -k ends it.
    (cd "$(dirname "$probe")" && exec setsid "${boost[@]}" "$WINELOADER" "$probe" keep) \
      </dev/null >>"$state/wineboot.log" 2>&1 &
  fi
  echo "run-wine: $arch Wine ready on display $DISPLAY, prefix $WINEPREFIX, priority ${boost[*]:-unchanged}"
  ;;
run)
  program=$(realpath "${1:?program}")
  shift
  if [ ! -s "$state/display" ]; then
    echo "run-wine: no display; run the setup first" >&2
    exit 1
  fi
  export DISPLAY=$(cat "$state/display")
  cd "$(dirname "$program")"
  exec "${boost[@]}" "$WINELOADER" "$program" "$@"
  ;;
cleanup)
  "$WINESERVER" -k >/dev/null 2>&1 || true
  stop_display
  ;;
*)
  echo "usage: $0 setup|run|cleanup <state-dir> [program arguments...]" >&2
  exit 2
  ;;
esac
