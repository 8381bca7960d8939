#!/usr/bin/env bash
# resize.sh [RUNS]  -- times `ieconvert --resize` of a JPEG beside `vips resize` (default threads)
# making the same size, in one run, and prints the median wall times and their ratio.
#
# Like for like: both read the same JPEG and write a baseline JPEG of the target size at quality
# 80 with 4:2:0 chroma subsampling and optimised Huffman tables (ieconvert's writer defaults,
# asked of vips explicitly); both resample with Lanczos 3. Runs alternate between the two tools
# so that a change of machine load hits both alike. On a machine busy with other work,
# `chrt -f 1 bench/resize.sh` (as root) keeps both tools ahead of it.
#
# Environment: INPUT (default /tmp/plinder-bench/jpeg/24mp-q90.jpg), SIZE (default 1920x1080),
# IECONVERT (default build/bin/ieconvert of this tree), BASELINE (optional: another ieconvert,
# e.g. an older build, timed as a third row).
set -euo pipefail

RUNS=${1:-9}
INPUT=${INPUT:-/tmp/plinder-bench/jpeg/24mp-q90.jpg}
SIZE=${SIZE:-1920x1080}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
IECONVERT=${IECONVERT:-$ROOT/build/bin/ieconvert}
BASELINE=${BASELINE:-}

for t in vips vipsheader awk sort; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (libvips-tools)" >&2; exit 1; }
done
[[ -x $IECONVERT ]] || { echo "ieconvert not built: $IECONVERT" >&2; exit 1; }
[[ -f $INPUT ]] || { echo "missing input: $INPUT (see make-corpus.sh)" >&2; exit 1; }

W=${SIZE%x*}
H=${SIZE#*x}
SW=$(vipsheader -f width "$INPUT")
SH=$(vipsheader -f height "$INPUT")
# vips rounds width x scale to the nearest pixel; the factors below land on W x H exactly.
HS=$(awk -v a="$W" -v b="$SW" 'BEGIN { printf "%.9f", a / b }')
VS=$(awk -v a="$H" -v b="$SH" 'BEGIN { printf "%.9f", a / b }')

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# Wall time of one command in milliseconds.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
minimum() { sort -n | head -1; }

ours=() theirs=() base=()
# One untimed round fills the page cache and loads both programs' libraries.
"$IECONVERT" --resize "$SIZE" "$INPUT" "$OUT/ours.jpg"
vips resize "$INPUT" "$OUT/vips.jpg[Q=80,optimize-coding,subsample-mode=on]" "$HS" --vscale "$VS"
for ((i = 0; i < RUNS; i++)); do
  ours+=("$(ms "$IECONVERT" --resize "$SIZE" "$INPUT" "$OUT/ours.jpg")")
  theirs+=("$(ms vips resize "$INPUT" "$OUT/vips.jpg[Q=80,optimize-coding,subsample-mode=on]" "$HS" --vscale "$VS")")
  if [[ -n $BASELINE ]]; then
    base+=("$(ms "$BASELINE" --resize "$SIZE" "$INPUT" "$OUT/base.jpg")")
  fi
done

for f in ours vips; do
  got="$(vipsheader -f width "$OUT/$f.jpg")x$(vipsheader -f height "$OUT/$f.jpg")"
  [[ $got == "$SIZE" ]] || { echo "$f wrote $got, not $SIZE" >&2; exit 1; }
done

om=$(printf '%s\n' "${ours[@]}" | median)
vm=$(printf '%s\n' "${theirs[@]}" | median)
echo "resize $(basename "$INPUT") ${SW}x${SH} -> $SIZE, JPEG Q80 4:2:0, $RUNS runs, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %10s %8s\n' tool "median ms" "min ms" ratio
printf '%-34s %10s %10s %8s\n' "ieconvert --resize $SIZE" "$om" "$(printf '%s\n' "${ours[@]}" | minimum)" \
  "$(awk -v a="$om" -v b="$vm" 'BEGIN { printf "%.2f", a / b }')"
printf '%-34s %10s %10s %8s\n' "vips resize $HS" "$vm" "$(printf '%s\n' "${theirs[@]}" | minimum)" 1.00
if [[ -n $BASELINE ]]; then
  bm=$(printf '%s\n' "${base[@]}" | median)
  printf '%-34s %10s %10s %8s\n' "baseline ieconvert" "$bm" "$(printf '%s\n' "${base[@]}" | minimum)" \
    "$(awk -v a="$bm" -v b="$vm" 'BEGIN { printf "%.2f", a / b }')"
fi
