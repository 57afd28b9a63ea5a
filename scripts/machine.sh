#!/usr/bin/env bash
# Every decision the scripts take from the machine they run on, in one place, so that
# each branch can be tested on any machine (tests/scripts/test_machine.sh), including
# the branches this machine does not take.
#
# Sourced by the scripts, or run as: scripts/machine.sh <decision> [arguments...]
#   pe-arch FILE            i686 or x86_64, from a Windows program's PE header
#   wine-arch [LOADER]      i686 where the kernel runs 32-bit programs, else x86_64
#   unshare-flags UID       how to enter a private network namespace as that user
#   sudo-for UID            the command that gives root to that user ("" for root)
#   demo-mode [DISPLAY]     window (a local X display) or xvfb (none, or not reachable)
#   only-loopback           reads `ip -o link show`; true when loopback is all there is
#   priority-boost          "nice -n -10" where this user may raise a program's priority
#                           (root with the right to), else nothing

# A little-endian unsigned number of WIDTH bytes (2 or 4) at OFFSET of FILE, in decimal.
# od pads and spaces its numbers as it likes; arithmetic reads them whatever the padding.
lb_read_le() {
  local file=$1 offset=$2 width=$3 text
  text=$(od -An -v -t "u$width" -j "$offset" -N "$width" --endian=little "$file" 2>/dev/null |
    tr -d '[:space:]')
  [ -n "$text" ] || return 1
  echo $((10#$text))
}

lb_pe_arch() {
  local file=$1 signature header machine
  signature=$(head -c 2 "$file" 2>/dev/null)
  if [ "$signature" = MZ ] && header=$(lb_read_le "$file" 60 4) &&
    [ "$(dd if="$file" bs=1 skip="$header" count=4 status=none 2>/dev/null | od -An -t x1 |
      tr -d '[:space:]')" = 50450000 ] &&
    machine=$(lb_read_le "$file" $((header + 4)) 2); then
    case "$machine" in
    332) echo i686; return 0 ;;     # IMAGE_FILE_MACHINE_I386, 0x014c
    34404) echo x86_64; return 0 ;; # IMAGE_FILE_MACHINE_AMD64, 0x8664
    esac
  fi
  echo "machine: $file is no x86 Windows program" >&2
  return 1
}

# The kernel runs 32-bit programs when the 32-bit loader can run at all (it is there once
# wine32:i386 is installed; a kernel built without 32-bit support fails it with "Exec
# format error").
lb_wine_arch() {
  local loader=${1:-/lib/ld-linux.so.2}
  if "$loader" --version >/dev/null 2>&1; then
    echo i686
  else
    echo x86_64
  fi
}

lb_unshare_flags() {
  if [ "$1" -eq 0 ]; then printf "%s\n" "-n"; else printf "%s\n" "-r -n"; fi
}

lb_sudo_for() {
  if [ "$1" -eq 0 ]; then
    echo ""
  elif command -v sudo >/dev/null 2>&1; then
    echo sudo
  else
    echo "machine: installing packages needs root, and sudo is not installed; run as root" >&2
    return 1
  fi
}

# A display name like ":0" is a local X server, reached through its socket, which the
# private network namespace still sees; "host:0" goes over the network, which it does not.
lb_demo_mode() {
  case "${1:-}" in
  :*) echo window ;;
  *) echo xvfb ;;
  esac
}

lb_only_loopback() {
  ! grep -v -q ": lo:"
}

# Tried rather than guessed from the user: root in a container may lack the right, and nice
# then runs the program at the same priority after a warning.
lb_priority_boost() {
  local before after
  before=$(nice 2>/dev/null) || return 0
  after=$(nice -n -10 nice 2>/dev/null) || return 0
  if [ "$after" -lt "$before" ]; then
    echo "nice -n -10"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  decision=${1:?"usage: $0 pe-arch|wine-arch|unshare-flags|sudo-for|demo-mode|only-loopback|priority-boost [arguments]"}
  shift
  case "$decision" in
  pe-arch) lb_pe_arch "$@" ;;
  wine-arch) lb_wine_arch "$@" ;;
  unshare-flags) lb_unshare_flags "$@" ;;
  sudo-for) lb_sudo_for "$@" ;;
  demo-mode) lb_demo_mode "$@" ;;
  only-loopback) lb_only_loopback ;;
  priority-boost) lb_priority_boost ;;
  *) echo "$0: unknown decision $decision" >&2; exit 2 ;;
  esac
fi
