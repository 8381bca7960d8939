#!/usr/bin/env bash
# A 24 MP PNG opened from the command line, ours beside feh: the time from the start until the
# picture is on screen, and the process's peak memory (VmHWM) once it has settled.
#
#   bench/png-launch.sh [RUNS]
#
# Pictures: the corpus's 8-bit RGB PNG (pnmtopng of the 24 MP photo), and a 16-bit RGB
# gradient made here (ImageMagick, 6000 x 4000, orange to purple), also stored interlaced; each
# in a folder of its own.
# One Xvfb screen (1920 x 1080) runs matchbox-window-manager without title bars; each viewer
# starts full screen from a fresh private HOME. bench/launch_probe watches a patch at 80 % of the
# screen's height (a first start of ours shows a tip at the centre): the photo shows 16 colours
# there, the gradient at least 3. The rounds alternate feh and ours; the medians are printed.
# Goals: launch at most 1.0 times feh's; peak at most feh's plus one copy of the picture
# (6000 x 4000 x 3 bytes).
# Needs the build (build/bin/plinder, build/bin/launch_probe), feh, matchbox-window-manager
# (scripts/install-deps.sh --bench), ImageMagick and the corpus (/work/shared/bench/make-corpus.sh,
# $PLINDER_BENCH_DIR, default /tmp/plinder-bench).
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
SETTLE_MS=${SETTLE_MS:-5000}
CORPUS=${PLINDER_BENCH_DIR:-/tmp/plinder-bench}
PROBE=build/bin/launch_probe
OURS=${OURS:-build/bin/plinder}
CONVERT=/usr/bin/convert
PHOTO=$CORPUS/png/24mp-rgb.png

for f in "$PHOTO" "$PROBE" "$OURS" "$CONVERT"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
for t in feh matchbox-window-manager Xvfb; do
  command -v $t >/dev/null || { echo "$t is missing: scripts/install-deps.sh --bench" >&2; exit 2; }
done
PHOTO=$(realpath "$PHOTO")

WORK=$(mktemp -d)
. bench/virtual-display.sh

# Each picture alone in a folder: ours reads the folder's next picture ahead once the first is
# shown, which feh does not, and which would add a picture of its own to the peak.
mkdir -p "$WORK/photo8" "$WORK/gradient16" "$WORK/gradient16-interlaced"
ln "$PHOTO" "$WORK/photo8/" 2>/dev/null || cp "$PHOTO" "$WORK/photo8/"
"$CONVERT" -size 6000x4000 gradient:orange-purple -depth 16 "$WORK/gradient16/gradient16.png"
"$CONVERT" "$WORK/gradient16/gradient16.png" -interlace PNG "$WORK/gradient16-interlaced/gradient16-interlaced.png"

start_display

# One measured start from a fresh private HOME: prints "launch_ms peak_kb".
measure() {
  local colours=$1; shift
  local home
  home=$(mktemp -d "$WORK/home.XXXX")
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  local line
  line=$(env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    "$PROBE" --settle "$SETTLE_MS" --timeout 120000 --at 50,80 --colours "$colours" -- "$@" 2>"$home/probe.err") || true
  local launch peak
  launch=$(sed -n 's/.*launch_ms=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
  peak=$(sed -n 's/.*peak_kb=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
  [ -n "$launch" ] || { cat "$home/probe.err" >&2; launch=-1; peak=-1; }
  rm -rf "$home"
  echo "$launch $peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a >= 0) printf "%.2f", a / b; else print "-" }'; }

PICTURE_KB=$((6000 * 4000 * 3 / 1024))
echo "screen 1920x1080 under matchbox, settle ${SETTLE_MS} ms, $RUNS alternating rounds, medians"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %6s %5s | %9s %9s %9s %5s\n' picture feh_ms our_ms ratio goal feh_MB our_MB limit_MB goal
for case in "photo8:$WORK/photo8/$(basename "$PHOTO"):16" "gradient16:$WORK/gradient16/gradient16.png:3" \
  "gradient16-interlaced:$WORK/gradient16-interlaced/gradient16-interlaced.png:3"; do
  IFS=: read -r name file colours <<<"$case"
  : >"$WORK/feh" ; : >"$WORK/ours"
  for _ in $(seq "$RUNS"); do
    measure "$colours" feh --scale-down "$file" >>"$WORK/feh"
    measure "$colours" "$OURS" "$file" >>"$WORK/ours"
  done
  feh_ms=$(cut -d' ' -f1 "$WORK/feh" | median); our_ms=$(cut -d' ' -f1 "$WORK/ours" | median)
  feh_kb=$(cut -d' ' -f2 "$WORK/feh" | median); our_kb=$(cut -d' ' -f2 "$WORK/ours" | median)
  limit_kb=$(awk -v a="$feh_kb" -v b="$PICTURE_KB" 'BEGIN { print a + b }')
  r=$(ratio "$our_ms" "$feh_ms")
  time_goal=$(awk -v r="$r" 'BEGIN { print (r != "-" && r <= 1.0) ? "met" : "MISS" }')
  mem_goal=$(awk -v a="$our_kb" -v b="$limit_kb" 'BEGIN { print (a > 0 && a <= b) ? "met" : "MISS" }')
  printf '%-22s %9s %9s %6s %5s | %9d %9d %9d %5s\n' "$name" "$feh_ms" "$our_ms" "$r" "$time_goal" \
    $((${feh_kb%.*} / 1024)) $((${our_kb%.*} / 1024)) $((${limit_kb%.*} / 1024)) "$mem_goal"
  echo "  rounds feh (ms kB): $(tr '\n' ' ' <"$WORK/feh")" >&2
  echo "  rounds ours (ms kB): $(tr '\n' ' ' <"$WORK/ours")" >&2
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
