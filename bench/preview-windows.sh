#!/usr/bin/env bash
# preview-windows.sh [BENCH] -- preview_windows_bench (default build/bin/preview_windows_bench) over a
# 48-megapixel JPEG made from the benchmark corpus' photo (src/24mp.ppm scaled to 8485 x 5657,
# quality 90): first on its own, then on one processor core beside two busy loops on that core,
# as on a machine whose other programs take most of it. Each case reports medians of five rounds.
# Needs the corpus ($PLINDER_BENCH_DIR, default /tmp/plinder-bench), netpbm, cjpeg and taskset.
set -euo pipefail

BENCH=${1:-build/bin/preview_windows_bench}
DIR=${PLINDER_BENCH_DIR:-/tmp/plinder-bench}
[ -x "$BENCH" ] || { echo "no benchmark program at $BENCH (cmake -DPLINDER_BENCH=ON)" >&2; exit 1; }
[ -f "$DIR/src/24mp.ppm" ] || { echo "no corpus in $DIR (make-corpus.sh)" >&2; exit 1; }
for t in pamscale cjpeg taskset; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

WORK=$(mktemp -d)
SPINS=
stop() {
  for p in $SPINS; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap stop EXIT

pamscale 1.41421 "$DIR/src/24mp.ppm" | cjpeg -quality 90 >"$WORK/48mp.jpg"
export PLINDER_BENCH_PICTURE="$WORK/48mp.jpg"
run() { "$@" --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true; }

echo "== on its own"
run "$BENCH"

# The last core this shell may use.
CPU=$(taskset -cp $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n1 | sed 's/.*-//')
for _ in 1 2; do
  taskset -c "$CPU" sh -c 'while :; do :; done' &
  SPINS="$SPINS $!"
done
echo "== on core $CPU beside two busy loops"
run taskset -c "$CPU" "$BENCH"
