#!/usr/bin/env bash
# Builds the device-thread tests with ThreadSanitizer in the shared TSan tree
# and runs them; any race fails.
#   tsan-monitor.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_TSAN=ON -DTW_SANITIZE=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target app_monitor_test >/dev/null
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1"
"$build/tests/app/app_monitor_test"
