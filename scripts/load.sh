#!/usr/bin/env bash
# A busy machine on demand: CPU-bound processes beside the tests, so that a contributor can
# see whether the suite's verdict holds under load (LB_TEST_LOAD=N scripts/test.sh).
# Sourced by scripts/test.sh; its decisions are tested by tests/scripts/test_load.sh.
#   lb_load_count VALUE    the number of processes VALUE asks for (empty: 0); refuses
#                          anything but a whole number from 0 to 64
#   lb_start_load N        starts N processes that only spin, and stops them when the
#                          calling shell exits, whatever the outcome
#   lb_stop_load           stops them now

lb_load_pids=()

lb_load_count() {
  local value=${1:-0}
  if [[ "$value" =~ ^[0-9]+$ ]] && [ "$((10#$value))" -le 64 ]; then
    echo "$((10#$value))"
  else
    echo "load: LB_TEST_LOAD must be a whole number of processes from 0 to 64, not '$value'" >&2
    return 1
  fi
}

lb_stop_load() {
  local pid
  for pid in "${lb_load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${lb_load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  lb_load_pids=()
}

lb_start_load() {
  local count=$1 i
  [ "$count" -gt 0 ] || return 0
  # Bash runs the exit trap on a fatal signal too.
  trap lb_stop_load EXIT
  for ((i = 0; i < count; i++)); do
    # exec: the spinning process is the one whose id is kept, not a shell around it.
    (exec -a lb-test-load bash -c 'while :; do :; done') </dev/null >/dev/null 2>&1 &
    lb_load_pids+=("$!")
  done
  echo "load: $count CPU-bound processes run beside the tests (${lb_load_pids[*]})"
}
