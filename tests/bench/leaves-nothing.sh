#!/usr/bin/env bash
# Runs a benchmark program for a moment and fails when it leaves named
# shared-memory objects (its private objects carry its process id) or files
# in its temporary folder (a private, empty TMPDIR) behind.
#   leaves-nothing.sh BENCH_PROGRAM [benchmark arguments]
set -euo pipefail
bench=$1
shift
root=$(mktemp -d)
tmp=$root/tmp
mkdir "$tmp" "$root/run"
chmod 700 "$root/run"
# Qt keeps its runtime folder apart: that one is not the benchmark's.
TMPDIR=$tmp XDG_RUNTIME_DIR=$root/run "$bench" --benchmark_min_time=0.001 "$@" >/dev/null &
pid=$!
status=0
wait "$pid" || status=$?
left=$(find /dev/shm -maxdepth 1 -name "ka.*-$pid%7D*" -printf '%f\n')
files=$(find "$tmp" -mindepth 1 -printf '%P\n')
# Tidy up after it so a failure does not pile up.
find /dev/shm -maxdepth 1 -name "ka.*-$pid%7D*" -delete
rm -rf "$root"
if [ -n "$left$files" ]; then
  echo "left behind by $(basename "$bench"):"
  [ -z "$left" ] || echo "$left"
  [ -z "$files" ] || echo "$files" | sed 's|^|TMPDIR/|'
  exit 1
fi
exit "$status"
