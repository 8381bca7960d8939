#!/usr/bin/env bash
# GIF speed beside netpbm's, in one run, on the benchmark corpus's 24-megapixel GIF:
#   decode     our reader in process (gif_bench, BM_OurGifDecode)  vs  giftopnm GIF > /dev/null
#   8-bit BMP  ieconvert GIF out.bmp                               vs  giftopnm GIF | ppmtobmp -bpp 8 > out.bmp
# Every command runs RUNS times (default 5), ours and theirs in turn (our decode: gif_bench's five
# repetitions); the medians of the wall times and ours / theirs are printed. BUILD names the build
# folder (default: build beside bench/), GIF another input.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
gif=${GIF:-/tmp/plinder-bench/other/24mp.gif}
runs=${RUNS:-5}
for f in "$gif" "$build/bin/gif_bench" "$build/bin/ieconvert" /usr/bin/giftopnm /usr/bin/ppmtobmp; do
  [ -e "$f" ] || { echo "gif-bench: missing $f" >&2; exit 1; }
done
work=$(mktemp -d /tmp/plinder-gif-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Milliseconds of wall time the command takes.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "gif-bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
row() { awk -v what="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-10s %10.0f ms %10.0f ms %8.2f\n", what, a, b, a / b }'; }

peer_decode() { /usr/bin/giftopnm "$gif" > /dev/null; }
peer_bmp() { /usr/bin/giftopnm "$gif" | /usr/bin/ppmtobmp -bpp 8 > "$work/peer.bmp"; }
ours_bmp() { "$build/bin/ieconvert" "$gif" "$work/ours.bmp"; }

decode_peer=() bmp_ours=() bmp_peer=()
for _ in $(seq "$runs"); do
  decode_peer+=("$(ms peer_decode)")
  bmp_ours+=("$(ms ours_bmp)")
  bmp_peer+=("$(ms peer_bmp)")
done
decode_ours=$(PLINDER_BENCH_GIF="$gif" "$build/bin/gif_bench" --benchmark_filter='^BM_OurGifDecode' \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null |
  awk -F, '/_median"?,/ { print $3 }')
[ -n "$decode_ours" ] || { echo "gif-bench: gif_bench gave no figure" >&2; exit 1; }

echo "$gif, median of $runs runs"
printf "%-10s %13s %13s %8s\n" "" "ours" "netpbm" "ratio"
row decode "$decode_ours" "$(printf '%s\n' "${decode_peer[@]}" | median)"
row "8-bit BMP" "$(printf '%s\n' "${bmp_ours[@]}" | median)" "$(printf '%s\n' "${bmp_peer[@]}" | median)"
