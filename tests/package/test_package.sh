#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made.
#   test_package.sh lintian          <package build dir> <lbgetstring>   (and lbjournal in it)
#   test_package.sh installed-client <package build dir> <lbgetstring>
#   test_package.sh installed-german <package build dir> <lbgetstring>
# installed-*: the package is unpacked into a throwaway root whose folders are then
# mounted read-only, as an installed program's folder is for an operator, and the
# installed client is started there (under Xvfb, so the desktop's opener is the one Qt
# really uses; xdg-open is a recorder on PATH). Run inside scripts/netisolate: the client
# and the installed lbsim talk over loopback only.
# Exit code 77: skipped (ctest's SKIP_RETURN_CODE).
set -euo pipefail
mode=$1
build=$2
getstring=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

debs=("$build"/lubeline-client_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "not exactly one package in $build: ${debs[*]}"
deb=${debs[0]}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/root
dpkg-deb -x "$deb" "$tree"

if [ "$mode" = lintian ]; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
  appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml || fail "AppStream metadata"
  echo "lintian and AppStream: no error"
  # The journal's tool and its manual page; its hash comes from libcrypto, which the
  # package depends on.
  [ -x "$tree/usr/bin/lbjournal" ] || fail "no /usr/bin/lbjournal"
  "$tree/usr/bin/lbjournal" --help | grep -q -- '--verify' || fail "the installed lbjournal does not run"
  zcat "$tree/usr/share/man/man1/lbjournal.1.gz" | grep -q '^\.TH LBJOURNAL 1' || fail "no lbjournal(1)"
  dpkg-deb -f "$deb" Depends | grep -q 'libssl3' || fail "no dependency on libcrypto's package: $(dpkg-deb -f "$deb" Depends)"
  echo "lbjournal and lbjournal(1) installed"
  exit 0
fi

# --- The installed client ----------------------------------------------------------------
home=$work/home
config=$home/config/lubeline
state=$home/state/lubeline
mkdir -p "$config" "$work/bin" "$work/instance"
cat >"$work/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
OPENER
chmod +x "$work/bin/xdg-open"

# settings <port>: the operator's file, prepared before the first start: no broadcast,
# the loopback address only.
settings() { printf '[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$1" >"$config/LbRemote.ini"; }

# run_client <log> <env...>: the installed client with its tree read-only, ending itself
# after a screenshot; the rest of the arguments are environment settings.
run_client() {
  local log=$1
  shift
  local flags=(-m)
  [ "$(id -u)" = 0 ] || flags=(-rm)
  unshare "${flags[@]}" -- bash -c '
    set -e
    mount --bind "$1" "$1"
    mount -o remount,bind,ro "$1"
    if touch "$1/usr/bin/probe" 2>/dev/null; then echo "the tree is writable" >&2; exit 3; fi
    shift
    exec env "$@"
  ' run "$tree" PATH="$work/bin:$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    LB_INSTANCE_FOLDER="$work/instance" QT_QPA_PLATFORM=xcb LB_SCREENSHOT="$work/shot.png" \
    LB_SCREENSHOT_AFTER_MS=3000 "$@" timeout 300 xvfb-run -a "$tree/usr/bin/Lb_Clnt" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the installed client failed"; }
  [ -s "$work/shot.png" ] || fail "the client did not run until its screenshot"
}

if [ "$mode" = installed-client ]; then
  settings 50138
  run_client "$work/client.log" LANG=C.UTF-8 LC_ALL=C.UTF-8 LB_CLICK=bReturn LB_CLICK_AFTER_MS=500

  # Its settings and log are the user's, nothing lands beside the program.
  grep -q '^Width=446' "$config/LbRemote.ini" || fail "the settings were not written to $config: $(cat "$config/LbRemote.ini")"
  grep -q '^AutoConnect=0' "$config/LbRemote.ini" || fail "AutoConnect=0 was lost"
  [ -f "$state/Tcp.log.txt" ] || fail "no Tcp.log.txt in $state"
  for f in LbRemote.ini Tcp.log.txt; do
    [ ! -e "$tree/usr/bin/$f" ] || fail "$f beside the installed program"
  done
  # The Help button opened the installed help with the desktop's opener.
  help="file://$tree/usr/share/lubeline/Help/index.htm"
  [ -f "$tree/usr/share/lubeline/Help/index.htm" ] || fail "no installed help"
  # The opener runs beside the client and may finish after it.
  for _ in $(seq 600); do
    [ -s "$work/opened" ] && break
    sleep 0.1
  done
  [ "$(cat "$work/opened" 2>/dev/null)" = "$help" ] || fail "help opened: '$(cat "$work/opened" 2>/dev/null)', wanted '$help'"
  echo "installed client: settings in $config, log in $state, help $help"
  exit 0
fi

if [ "$mode" = installed-german ]; then
  # Named by the code, with or without the platform's suffix: the client finds both.
  libraries=("$tree"/usr/lib/*/lubeline/DEU "$tree"/usr/lib/*/lubeline/DEU.so)
  libraries=($(for l in "${libraries[@]}"; do [ -f "$l" ] && echo "$l"; done))
  if [ "${#libraries[@]}" -eq 0 ]; then
    echo "SKIPPED: the package holds no German language library (DEU)"
    exit 77
  fi
  german=$("$getstring" "${libraries[0]}" 28) || fail "the DEU library gives no text 28"
  [ -n "$german" ] && [ "$german" != "Connected to: " ] || fail "the DEU library's text 28 is not German: '$german'"

  # The installed simulator on a free loopback port; Connect is clicked under a German
  # locale with no -L switch, and the status log must carry the German text.
  "$tree/usr/bin/lbsim" --port 0 --discovery-ports none >"$work/lbsim.log" 2>&1 &
  sim=$!
  trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
  port=""
  for _ in $(seq 600); do
    port=$(sed -n 's/^listening tcp 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/lbsim.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "lbsim did not listen: $(cat "$work/lbsim.log")"
  settings "$port"
  run_client "$work/client.log" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE= LB_CLICK=sbConnect LB_CLICK_AFTER_MS=500 \
    LB_CAPTIONS="$work/captions.txt" LB_LOOK_WHEN=lbRequestPIN
  grep -aqF "${german}127.0.0.1:$port" "$state/Tcp.log.txt" ||
    fail "no German connect line in the status log: $(cat "$state/Tcp.log.txt")"
  # The PIN page it went on to shows its request in German: the library's text 24.
  request=$("$getstring" "${libraries[0]}" 24 | iconv -f WINDOWS-1252 -t UTF-8) ||
    fail "the DEU library gives no text 24"
  grep -qxF "lbRequestPIN	$request" "$work/captions.txt" ||
    fail "the PIN page's caption is not the German '$request': $(cat "$work/captions.txt" 2>/dev/null)"
  echo "installed client under a German locale: '${german}127.0.0.1:$port', PIN page '$request'"
  exit 0
fi

fail "unknown check $mode"
