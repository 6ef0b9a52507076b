#!/usr/bin/env bash
# Builds the device API's disconnect-race tests with ThreadSanitizer in a
# tree of their own and runs them; any race or use after free fails.
#   tsan-race.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_TSAN=ON -DTW_SANITIZE=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target devapi_race_test devapi_unit_test >/dev/null
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1"
"$build/tests/device/devapi_race_test"
"$build/tests/unit/devapi_unit_test" --gtest_filter='DevApi.*'
