#!/usr/bin/env bash
# Animated GIF speed and memory beside the peers', in one run:
#   decode + coalesce  our reader and painter on every frame of a 100-frame animation
#                      (animated_gif_bench)  vs  convert ANIM -coalesce rgba:/dev/null
#   every frame read   every frame of the 400- and 2,000-frame files (640 x 480 noise) read and
#                      composed as the viewer plays them, through the frame source
#                      vs  ffmpeg -v error -i FILE -f null -        goal: at most 1.5 times
#   first picture      what the viewer's worker does from the key to the first picture (the still
#                      read with its count of frames, the animation opened, its first picture
#                      composed), for the 400-, 2,000- and 5,000-frame files   goal: under 0.5 s
#   program            the program started on each file on a 1920 x 1080 virtual display
#                      (launch_probe): from the start to the first frame on screen, beside the
#                      same for a still PNG, and the peak resident memory (VmHWM) after playing
#                      PLAY_MS (default 20 s)        goal: under 700 MB for 2,000 and 5,000 frames
#   painter step       one step at 1920 x 1080 (animated_gif_bench), against its 16 ms budget
# The files are made once into /tmp/plinder-anim-bench: the 100-frame animation cut from the
# benchmark corpus's 24 MP picture, g400.gif and g2000.gif as
# "convert -size 640x480 xc: +noise Random -colors 256 -delay 4 -duplicate N", g5000.gif of 5,000
# solid 640 x 480 frames (about 4.4 MB, through gifsicle). RUNS (default 5) runs of each peer; ours are medians of the
# benchmark's repetitions. BUILD names the build folder. The program part is left out without
# Xvfb or launch_probe (built with -DPLINDER_BENCH=ON).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
src=${SRC:-/tmp/plinder-bench/src/24mp.ppm}
dir=${DIR:-/tmp/plinder-anim-bench}
anim=${ANIM:-$dir/anim-640x480x100.gif}
runs=${RUNS:-5}
play_ms=${PLAY_MS:-20000}
for f in "$build/bin/animated_gif_bench" /usr/bin/convert /usr/bin/ffmpeg /usr/bin/gifsicle; do
  [ -e "$f" ] || { echo "animated-gif-bench: missing $f" >&2; exit 1; }
done
mkdir -p "$dir"
work=$(mktemp -d /tmp/plinder-anim-work.XXXXXX)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -e "$anim" ]; then
  [ -e "$src" ] || { echo "animated-gif-bench: missing $src (run the benchmark corpus script)" >&2; exit 1; }
  /usr/bin/convert "$src" -resize '6400x4800!' -crop 640x480 +repage "$work/t-%03d.ppm"
  /usr/bin/convert -delay 4 -loop 0 $(ls "$work"/t-*.ppm | head -100) "gif:$anim.tmp"
  mv "$anim.tmp" "$anim"
fi
for n in 400 2000; do
  [ -e "$dir/g$n.gif" ] && continue
  /usr/bin/convert -size 640x480 xc: +noise Random -colors 256 -delay 4 -duplicate $((n - 1)) "gif:$dir/g$n.tmp"
  mv "$dir/g$n.tmp" "$dir/g$n.gif"
done
if [ ! -e "$dir/g5000.gif" ]; then
  # Five frames made once and repeated by gifsicle: ImageMagick would hold all 5,000 at once.
  /usr/bin/convert -delay 4 -size 640x480 xc:red xc:green xc:blue xc:yellow xc:white -loop 0 "gif:$work/five.gif"
  /usr/bin/gifsicle --merge $(for _ in $(seq 1000); do echo "$work/five.gif"; done) -o "$dir/g5000.tmp"
  mv "$dir/g5000.tmp" "$dir/g5000.gif"
fi
files=("$dir/g400.gif" "$dir/g2000.gif" "$dir/g5000.gif")

ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "animated-gif-bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%d", k / 1024 }'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
figures=$(PLINDER_BENCH_ANIM="$anim" PLINDER_BENCH_FILES="$(IFS=:; echo "${files[*]}")" \
  "$build/bin/animated_gif_bench" --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null)
figure() { echo "$figures" | awk -F, -v name="$1" 'index($1, name) && /_median"?,/ { print $3; exit }'; }

peer=()
for _ in $(seq "$runs"); do peer+=("$(ms /usr/bin/convert "$anim" -coalesce rgba:/dev/null)"); done
echo "$anim, medians of $runs runs"
awk -v a="$(figure 'BM_OurDecodeAndCoalesce')" -v b="$(printf '%s\n' "${peer[@]}" | median)" \
  'BEGIN { printf "%-24s %10.1f ms (ours) %10.1f ms (convert -coalesce) ratio %.2f\n", "decode + coalesce", a, b, a / b }'

for i in 0 1; do
  f=${files[$i]}
  peer=()
  for _ in $(seq "$runs"); do peer+=("$(ms /usr/bin/ffmpeg -v error -i "$f" -f null -)"); done
  awk -v n="$(basename "$f")" -v a="$(figure "BM_EveryFrameFromFile/$i")" -v b="$(printf '%s\n' "${peer[@]}" | median)" \
    'BEGIN { printf "%-24s %10.1f ms (ours) %10.1f ms (ffmpeg -f null) ratio %.2f (goal 1.5)\n", "every frame " n, a, b, a / b }'
done
for i in 0 1 2; do
  awk -v n="$(basename "${files[$i]}")" -v a="$(figure "BM_FirstPicture/$i")" \
    'BEGIN { printf "%-24s %10.1f ms (goal 500)\n", "first picture " n, a }'
done
awk -v a="$(figure 'BM_PainterStep1080p')" 'BEGIN { printf "%-24s %10.2f ms (budget 16 ms)\n", "painter step 1080p", a }'

# The program on a virtual display.
probe=$build/bin/launch_probe
program=${PROGRAM:-$build/bin/plinder}
if ! command -v Xvfb > /dev/null || [ ! -x "$probe" ] || [ ! -x "$program" ]; then
  echo "program: left out (needs Xvfb, $probe and $program)"
  exit 0
fi
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
display=
for _ in $(seq 200); do
  display=$(head -n1 "$work/displayfd" 2> /dev/null || true)
  [ -n "$display" ] && break
  sleep 0.05
done
[ -n "$display" ] || { echo "animated-gif-bench: Xvfb did not start" >&2; exit 1; }
/usr/bin/convert -size 640x480 xc: +noise Random "$work/still.png"
run_program() {
  local home line
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  line=$(env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    "$probe" --settle "$1" -- "$program" "$2" 2> "$home/probe.err") || true
  echo "$(sed -n 's/.*launch_ms=\(-\{0,1\}[0-9]*\).*/\1/p' <<< "$line") $(sed -n 's/.*peak_kb=\(-\{0,1\}[0-9]*\).*/\1/p' <<< "$line")"
}
starts=()
for _ in $(seq "$runs"); do starts+=("$(run_program 0 "$work/still.png" | cut -d' ' -f1)"); done
still=$(printf '%s\n' "${starts[@]}" | median)
printf '%-24s %10s ms from the start to the picture\n' "program: still PNG" "$still"
for f in "${files[@]}"; do
  launches=() peaks=()
  for _ in $(seq "$runs"); do
    read -r launch peak < <(run_program "$play_ms" "$f")
    launches+=("${launch:--1}")
    peaks+=("${peak:--1}")
  done
  printf '%-24s %10s ms to the first frame (%s ms after the still PNG), peak %s MB after %s ms playing\n' \
    "program: $(basename "$f")" "$(printf '%s\n' "${launches[@]}" | median)" \
    "$(awk -v a="$(printf '%s\n' "${launches[@]}" | median)" -v b="$still" 'BEGIN { print a - b }')" \
    "$(mb "$(printf '%s\n' "${peaks[@]}" | median)")" "$play_ms"
done
