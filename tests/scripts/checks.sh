#!/usr/bin/env bash
# The scripts' tests share these: `check NAME EXPECTED ACTUAL` counts and reports a
# comparison; `checks_verdict` prints the counts and fails when any check failed.
passed=0
failed=0
check() {
  local name=$1 expected=$2 actual=$3
  if [ "$expected" = "$actual" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: expected '$expected', got '$actual'"
  fi
}

checks_verdict() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
