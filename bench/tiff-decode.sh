#!/usr/bin/env bash
# tiff-decode.sh [RUNS]  -- decodes each 24-megapixel TIFF of the benchmark corpus (uncompressed,
# LZW, LZW with predictor, deflate) into memory through the program's own load path, beside
# `tiffcp -c none` copying the same file, and prints the median wall times and their ratio.
#
# Runs build/bin/tiff_bench of this tree RUNS times (default 9); every run times ours and the
# peer once per file, one after the other, so that a change of machine load hits both alike.
# On a machine busy with other work, `chrt -f 1 bench/tiff-decode.sh` (as root) keeps both
# ahead of it. Environment: PLINDER_BENCH_DIR (default /tmp/plinder-bench), TIFF_BENCH (the
# benchmark program).
set -euo pipefail

RUNS=${1:-9}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TIFF_BENCH=${TIFF_BENCH:-$ROOT/build/bin/tiff_bench}
CORPUS=${PLINDER_BENCH_DIR:-/tmp/plinder-bench}/tiff

command -v tiffcp >/dev/null || { echo "missing tool: tiffcp (libtiff-tools)" >&2; exit 1; }
[[ -x $TIFF_BENCH ]] || { echo "tiff_bench not built: $TIFF_BENCH" >&2; exit 1; }
[[ -d $CORPUS ]] || { echo "missing corpus: $CORPUS (see make-corpus.sh)" >&2; exit 1; }

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
# One untimed run fills the page cache.
"$TIFF_BENCH" --benchmark_format=csv >/dev/null 2>&1
for ((i = 0; i < RUNS; i++)); do
  "$TIFF_BENCH" --benchmark_format=csv 2>/dev/null | grep -E '^"(Ours|Tiffcp)/' >>"$OUT" || {
    echo "tiff_bench failed" >&2
    exit 1
  }
done

echo "TIFF decode of $CORPUS, $RUNS runs, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Lines: "Ours/24mp-lzw.tif/iterations:1/real_time",1,212.3,... (an error message ends a failed one).
awk -F, '
  function median(key,    n, i, j, v, t) {
    n = count[key]
    for (i = 1; i <= n; ++i) v[i] = times[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    gsub(/"/, "", $1); split($1, part, "/")
    if ($9 != "") { failed[part[2]] = 1; next }
    if (!(part[2] in seen)) { seen[part[2]] = 1; order[++files] = part[2] }
    key = part[1] SUBSEP part[2]
    times[key, ++count[key]] = $3
  }
  END {
    printf "%-20s %12s %12s %8s\n", "file", "ours ms", "tiffcp ms", "ratio"
    for (i = 1; i <= files; ++i) {
      f = order[i]
      if (f in failed) { printf "%-20s %s\n", f, "failed"; continue }
      o = median("Ours" SUBSEP f); p = median("Tiffcp" SUBSEP f)
      printf "%-20s %12.1f %12.1f %8.2f\n", f, o, p, (p > 0 ? o / p : 0)
    }
  }' "$OUT"
