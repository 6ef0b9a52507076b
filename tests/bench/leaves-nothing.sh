#!/usr/bin/env bash
# Runs a benchmark program for a moment and fails when it leaves named
# shared-memory objects behind: its private objects carry its process id.
#   leaves-nothing.sh BENCH_PROGRAM [benchmark arguments]
set -euo pipefail
bench=$1
shift
"$bench" --benchmark_min_time=0.001 "$@" >/dev/null &
pid=$!
wait "$pid"
left=$(find /dev/shm -maxdepth 1 -name "ka.*-$pid%7D*" -printf '%f\n')
if [ -n "$left" ]; then
  echo "left behind by $(basename "$bench"):"
  echo "$left"
  # The program is gone: tidy up after it so a failure does not pile up.
  find /dev/shm -maxdepth 1 -name "ka.*-$pid%7D*" -delete
  exit 1
fi
