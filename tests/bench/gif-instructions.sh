#!/usr/bin/env bash
# Instructions one GIF decode takes, ours and giflib's, on cximage_bench's
# pictures, counted by callgrind: unlike wall time the count holds steady
# while other work loads the machine. Run it on a Release build:
#   tests/bench/gif-instructions.sh build-rel/tests/bench/cximage_bench
set -euo pipefail
bench=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions inside the given functions during one iteration of a benchmark.
instructions() {
  local filter=$1
  shift
  local toggles=()
  for f in "$@"; do toggles+=("--toggle-collect=$f"); done
  valgrind --tool=callgrind --callgrind-out-file="$out/run" "${toggles[@]}" \
    "$bench" --benchmark_filter="$filter" --benchmark_min_time=0 >/dev/null 2>"$out/log" ||
    { cat "$out/log" >&2; exit 1; }
  awk '/^summary:/ {print $2}' "$out/run"
}

printf '%-6s %14s %14s %7s\n' size ours giflib ratio
for n in 256 1024; do
  ours=$(instructions "BM_Ours_Gif/$n\$" 'CxImage::Decode(unsigned char const*, unsigned long, unsigned int)')
  ref=$(instructions "BM_Ref_Giflib/$n\$" DGifOpen DGifSlurp DGifCloseFile)
  # ours / giflib speed: giflib's instructions over ours.
  awk -v n="$n" -v ours="$ours" -v ref="$ref" 'BEGIN { printf "%-6s %14s %14s %7.2f\n", n, ours, ref, ref / ours }'
done
