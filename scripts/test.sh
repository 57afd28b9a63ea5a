#!/usr/bin/env bash
# The project's test command: installs what is missing, configures and builds the test
# build (AddressSanitizer + UndefinedBehaviorSanitizer), then runs every test through
# CTest inside the network-isolation wrapper.
#   scripts/test.sh [extra ctest arguments...]
#   LB_TEST_LOAD=N scripts/test.sh   the same with N CPU-bound processes beside the tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_TEST_BUILD_DIR:-$root/build/test}
source scripts/load.sh
load=$(lb_load_count "${LB_TEST_LOAD:-}")

scripts/setup.sh

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLB_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

lb_start_load "$load"
scripts/netisolate ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
