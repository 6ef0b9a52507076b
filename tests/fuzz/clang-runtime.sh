#!/usr/bin/env bash
# Compiles every runtime source with clang (syntax and constant evaluation
# only, no code): fuzz targets that link the runtime are built with clang, so
# it must compile there as well as with gcc.
#   clang-runtime.sh SOURCE_DIR [clang++]
set -euo pipefail
src=$1
cxx=${2:-clang++}
find "$src/src/runtime" -name '*.cpp' -print0 |
  xargs -0 -P 4 -n 6 "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Wno-unused-parameter \
    -I"$src/src"
