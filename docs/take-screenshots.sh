#!/usr/bin/env bash
# Pictures of every page of the client for docs/screenshots: the whole-workflow test runs
# against the server simulator on a virtual X display (Xvfb), inside the network
# isolation wrapper, and saves the main window at each page on its way.
#   docs/take-screenshots.sh            (after the test build: scripts/test.sh or cmake --build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_TEST_BUILD_DIR:-$root/build/test}
out=$root/docs/screenshots
mkdir -p "$out"

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
scripts/netisolate xvfb-run -a -s "-screen 0 1024x768x24" \
  env QT_QPA_PLATFORM=xcb LB_SOURCE_DIR="$root" LB_BINARY_DIR="$build" LB_SCREENSHOT_DIR="$out" \
  "$build/bin/integration_test_workflow"
ls -1 "$out"
