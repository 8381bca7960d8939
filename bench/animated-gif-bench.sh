#!/usr/bin/env bash
# Animated GIF speed beside ImageMagick's, in one run:
#   decode + coalesce  our reader and painter on every frame (animated_gif_bench)
#                      vs  convert ANIM -coalesce rgba:/dev/null
#   painter step       one step at 1920 x 1080 (animated_gif_bench), against its 16 ms budget
# The animation (100 frames of 640 x 480, local tables, cut from the benchmark corpus's 24 MP
# picture) is made once into /tmp/plinder-anim-bench. RUNS (default 5) runs of the peer; ours
# is the median of animated_gif_bench's five repetitions. BUILD names the build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
src=${SRC:-/tmp/plinder-bench/src/24mp.ppm}
anim=${ANIM:-/tmp/plinder-anim-bench/anim-640x480x100.gif}
runs=${RUNS:-5}
for f in "$build/bin/animated_gif_bench" /usr/bin/convert; do
  [ -e "$f" ] || { echo "animated-gif-bench: missing $f" >&2; exit 1; }
done
if [ ! -e "$anim" ]; then
  [ -e "$src" ] || { echo "animated-gif-bench: missing $src (run the benchmark corpus script)" >&2; exit 1; }
  mkdir -p "$(dirname "$anim")"
  tiles=$(mktemp -d /tmp/plinder-anim-tiles.XXXXXX)
  trap 'rm -rf "$tiles"' EXIT
  /usr/bin/convert "$src" -resize '6400x4800!' -crop 640x480 +repage "$tiles/t-%03d.ppm"
  /usr/bin/convert -delay 4 -loop 0 $(ls "$tiles"/t-*.ppm | head -100) "$anim.tmp.gif"
  mv "$anim.tmp.gif" "$anim"
fi

ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "animated-gif-bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

peer=()
for _ in $(seq "$runs"); do
  peer+=("$(ms /usr/bin/convert "$anim" -coalesce rgba:/dev/null)")
done
figures=$(PLINDER_BENCH_ANIM="$anim" "$build/bin/animated_gif_bench" --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2> /dev/null)
ours=$(echo "$figures" | awk -F, '/BM_OurDecodeAndCoalesce.*_median"?,/ { print $3 }')
step=$(echo "$figures" | awk -F, '/BM_PainterStep1080p.*_median"?,/ { print $3 }')
[ -n "$ours" ] && [ -n "$step" ] || { echo "animated-gif-bench: animated_gif_bench gave no figure" >&2; exit 1; }

echo "$anim, median of $runs runs"
awk -v a="$ours" -v b="$(printf '%s\n' "${peer[@]}" | median)" \
  'BEGIN { printf "%-18s %10.1f ms (ours) %10.1f ms (convert -coalesce) ratio %.2f\n", "decode + coalesce", a, b, a / b }'
awk -v a="$step" 'BEGIN { printf "%-18s %10.2f ms (budget 16 ms)\n", "painter step 1080p", a }'
