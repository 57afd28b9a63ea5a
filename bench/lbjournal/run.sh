#!/usr/bin/env bash
# The lbjournal benchmark with DuckDB side by side: installs DuckDB's Node package
# (@duckdb/node-api, from the npm registry) into the benchmark's build folder, never into
# the product, then runs bench_lbjournal, which times lbjournal's sum, --verify and
# --html and DuckDB's totals as whole processes on the same million-line journal.
#
#   bench/lbjournal/run.sh [lines] [runs]      (Release build in build/bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${LB_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLB_BUILD_TESTS=OFF -DLB_BUILD_SHMCOMMS_DLL=OFF >/dev/null
cmake --build "$build" --target bench_lbjournal lbjournal
duck=$build/duckdb
if [ ! -d "$duck/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$duck"
  npm install --prefix "$duck" --no-audit --no-fund --silent @duckdb/node-api
fi
cp bench/lbjournal/totals.mjs "$duck/totals.mjs"
exec "$build/bin/bench_lbjournal" "${1:-1000000}" "${2:-5}" "$duck/totals.mjs"
