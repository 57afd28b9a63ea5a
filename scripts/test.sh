#!/usr/bin/env bash
# The project's test command: installs what is missing, configures and builds the test
# build (AddressSanitizer + UndefinedBehaviorSanitizer), then runs every test through
# CTest inside the network-isolation wrapper.
#   scripts/test.sh [extra ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_TEST_BUILD_DIR:-$root/build/test}

scripts/setup.sh

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLB_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

scripts/netisolate ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
