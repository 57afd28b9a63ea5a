#!/usr/bin/env bash
# Measures Qt's timers and clocks under libfaketime (Debian package faketime): ticks of a
# 250 ms and a 1000 ms timer per real second, what QElapsedTimer and QDateTime say has
# passed, processor time; at speed-ups with and without the multi-threaded variant, and
# across a jump of the clock written to a timestamp file while the program runs.
#   bench/faketime/run.sh [real seconds per run, default 10]
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-10}
program=$(mktemp -d)/timers
trap 'rm -rf "$(dirname "$program")"' EXIT
g++ -O1 -fPIC -Wall -Wextra $(pkg-config --cflags Qt6Core) timers.cpp -o "$program" \
    $(pkg-config --libs Qt6Core) -pthread

row() { printf '%-34s %s\n' "$1" "$("${@:2}" "$program" "$seconds")"; }
row "no faketime" env
for speed in 10 60 120 600; do
  row "x$speed" faketime -f "+0 x$speed"
  row "x$speed multi-threaded" faketime -m -f "+0 x$speed"
done

# The speed from a timestamp file, read at every call or once a second (the long run
# rewrites the file to jump across nights).
stamp=$(mktemp)
lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
echo "+0 x60" > "$stamp"
row "x60 from a file read at every call" env FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 LD_PRELOAD=$lib
row "x60 from a file read every second" env FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_CACHE_DURATION=1 LD_PRELOAD=$lib

# A jump: 10 hours forward half-way through, as the long run's nights are jumped.
echo "+0 x1" > "$stamp"
( sleep "$(echo "$seconds / 2" | bc -l)"; echo "+10h x1" > "$stamp" ) &
row "jump of +10 h at half time" env FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 \
    LD_PRELOAD=$lib
wait
rm -f "$stamp"
