#!/usr/bin/env bash
# The test command's load on demand: which values it takes, that it starts the processes
# it is asked for, and that they are gone once the shell that started them ends, whether
# that shell succeeded, failed or was stopped.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/load.sh"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# value | processes ("refused" when the value is not taken)
while IFS='|' read -r value expected; do
  check "load count '$value'" "$expected" "$(lb_load_count "$value" 2>/dev/null || echo refused)"
done <<'CASES'
|0
0|0
4|4
08|8
64|64
65|refused
-1|refused
two|refused
4 |refused
1.5|refused
CASES
message=$(lb_load_count two 2>&1 >/dev/null)
check "a refused value says why" yes "$(grep -q "LB_TEST_LOAD must be a whole number" <<<"$message" && echo yes || echo no)"

alive() {
  local n=0 pid
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null && n=$((n + 1))
  done
  echo "$n"
}

# Waits (without a fixed sleep) until none of the processes is left; the bound only ends a
# failing check.
gone() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ "$(alive "$@")" -eq 0 ] && { echo yes; return; }
    sleep 0.1
  done
  echo no
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A shell that starts the load, writes the process ids down, then ends as `how` says.
for how in succeeds fails is-terminated; do
  bash -c '
    source "$1"
    lb_start_load 3 >/dev/null
    echo "${lb_load_pids[*]}" >"$2.new" && mv "$2.new" "$2"
    case "$3" in
      succeeds) exit 0 ;;
      fails) false; exit 1 ;;
      is-terminated) while :; do sleep 1; done ;;
    esac' load "$(dirname "${BASH_SOURCE[0]}")/../../scripts/load.sh" "$work/pids-$how" "$how" &
  shell=$!
  for ((i = 0; i < 600; i++)); do [ -s "$work/pids-$how" ] && break; sleep 0.1; done
  read -r -a pids <"$work/pids-$how"
  check "three processes started (shell $how)" 3 "${#pids[@]}"
  if [ "$how" = is-terminated ]; then
    check "they spin while the shell runs" 3 "$(alive "${pids[@]}")"
    kill -TERM "$shell"
  fi
  wait "$shell" 2>/dev/null
  check "no load left once the shell $how" yes "$(gone "${pids[@]}")"
done

# No load asked for: nothing started, nothing to stop.
lb_load_pids=()
lb_start_load 0
check "no processes for a load of 0" 0 "${#lb_load_pids[@]}"

checks_verdict
