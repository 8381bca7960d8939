#!/usr/bin/env bash
# jpeg-to-file.sh [RUNS]  -- a JPEG decoded to a PPM file by `ieconvert IN OUT.ppm` beside
# `djpeg -outfile OUT.ppm IN`, at 6, 12, 24 and 48 megapixels, in alternating rounds in one run;
# prints the median wall times, their ratio and each one's peak memory (VmHWM).
#
# The 12 and 24 MP pictures are the corpus's; the 6 MP (a 3000 x 2000 crop) and 48 MP (8485 x
# 5657, scaled up) ones are made once from the corpus's PPM into $SIZES (default
# /tmp/plinder-bench-jpeg-sizes). Output goes to $OUTDIR (default /dev/shm), removed at the end.
# Environment: PLINDER_BENCH_DIR (default /tmp/plinder-bench), IECONVERT (the program timed).
set -euo pipefail

RUNS=${1:-7}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
IECONVERT=${IECONVERT:-$ROOT/build/bin/ieconvert}
CORPUS=${PLINDER_BENCH_DIR:-/tmp/plinder-bench}
SIZES=${SIZES:-/tmp/plinder-bench-jpeg-sizes}
OUTDIR=${OUTDIR:-/dev/shm}

for t in djpeg cjpeg pamcut pamscale /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
[[ -x $IECONVERT ]] || { echo "ieconvert not built: $IECONVERT" >&2; exit 1; }
[[ -f $CORPUS/src/24mp.ppm ]] || { echo "missing corpus: $CORPUS (see make-corpus.sh)" >&2; exit 1; }

mkdir -p "$SIZES"
[[ -f $SIZES/6mp.jpg ]] ||
  pamcut -left 0 -top 0 -width 3000 -height 2000 "$CORPUS/src/24mp.ppm" | cjpeg -quality 90 -outfile "$SIZES/6mp.jpg"
[[ -f $SIZES/48mp.jpg ]] ||
  pamscale -xsize 8485 -ysize 5657 "$CORPUS/src/24mp.ppm" | cjpeg -quality 90 -outfile "$SIZES/48mp.jpg"
declare -A FILE=([6]=$SIZES/6mp.jpg [12]=$CORPUS/jpeg/12mp-q90.jpg [24]=$CORPUS/jpeg/24mp-q90.jpg [48]=$SIZES/48mp.jpg)

LOG=$(mktemp)
OUT="$OUTDIR/plinder-jpeg-to-file-$$.ppm"
trap 'rm -f "$LOG" "$OUT"' EXIT
# One line per run: size tool seconds kilobytes.
timed() {
  local size=$1 tool=$2
  shift 2
  /usr/bin/time -f "$size $tool %e %M" -a -o "$LOG" "$@" >/dev/null 2>&1 || { echo "$tool failed on $size MP" >&2; exit 1; }
  rm -f "$OUT"
}
for mp in 6 12 24 48; do cat "${FILE[$mp]}" >/dev/null; done
for ((i = 0; i < RUNS; i++)); do
  for mp in 6 12 24 48; do
    timed "$mp" ours "$IECONVERT" "${FILE[$mp]}" "$OUT"
    timed "$mp" djpeg djpeg -outfile "$OUT" "${FILE[$mp]}"
  done
done

echo "JPEG to PPM file, $RUNS rounds, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  function median(key,    n, i, j, v, t) {
    n = count[key]
    for (i = 1; i <= n; ++i) v[i] = times[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { key = $1 SUBSEP $2; times[key, ++count[key]] = $3 * 1000; if ($4 > peak[key]) peak[key] = $4 }
  END {
    printf "%6s %10s %10s %7s %12s %12s\n", "MP", "ours ms", "djpeg ms", "ratio", "ours MB", "djpeg MB"
    split("6 12 24 48", sizes, " ")
    for (k = 1; k <= 4; ++k) {
      s = sizes[k]; o = median(s SUBSEP "ours"); d = median(s SUBSEP "djpeg")
      printf "%6s %10.0f %10.0f %7.2f %12.1f %12.1f\n", s, o, d, (d > 0 ? o / d : 0),
             peak[s SUBSEP "ours"] / 1024, peak[s SUBSEP "djpeg"] / 1024
    }
  }' "$LOG"
