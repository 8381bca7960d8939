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
#                      PLAY_MS (default 20 s)        goal: under 700 MB for 2,000 and 5,000 frames;
#                      the times its frames of the 5,000-frame file stand at the screen's centre
#                      (frame_times_probe; each is due 48 ms after the one before)
#   painter step       one step at 1920 x 1080 (animated_gif_bench), against its 16 ms budget
# The files are made once into /tmp/plinder-anim-bench: the 100-frame animation cut from the
# benchmark corpus's 24 MP picture, g400.gif and g2000.gif as
# "convert -size 640x480 xc: +noise Random -colors 256 -delay 4 -duplicate N", g5000.gif of 5,000
# solid 640 x 480 frames (about 4.4 MB, through gifsicle). RUNS (default 5) rounds of each
# comparison with a peer, ours and the peer's in turn within a round so that a change of machine
# load hits both alike, and RUNS runs of the program; each of our figures is the median over the
# rounds of the benchmark's own medians. BUILD names the build folder. The program part is left out without
# Xvfb, xdotool or the probes (built with -DPLINDER_BENCH=ON). The 5,000 solid frames show no
# picture to launch_probe, which then gives -1 for their first frame.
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
# The benchmark run for the benchmarks whose names match $1; its CSV lines.
ours() {
  PLINDER_BENCH_ANIM="$anim" PLINDER_BENCH_FILES="$(IFS=:; echo "${files[*]}")" \
    "$build/bin/animated_gif_bench" --benchmark_filter="$1" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2> /dev/null
}
# The median of the benchmark named $1 in the CSV lines on standard input.
figure_of() { awk -F, -v name="$1" 'index($1, name) && /_median"?,/ { print $3; exit }'; }

# Ours and the peer in turn, RUNS rounds; prints "ours peer" medians. $1 names our benchmark, the
# rest is the peer's command.
alternate() {
  local name=$1 a=() b=()
  shift
  for _ in $(seq "$runs"); do
    a+=("$(ours "^$name(/|\$)" | figure_of "$name")")
    b+=("$(ms "$@")")
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}

read -r a b <<< "$(alternate BM_OurDecodeAndCoalesce /usr/bin/convert "$anim" -coalesce rgba:/dev/null)"
echo "$anim, medians of $runs rounds, ours and the peer in turn"
awk -v a="$a" -v b="$b" \
  'BEGIN { printf "%-24s %10.1f ms (ours) %10.1f ms (convert -coalesce) ratio %.2f\n", "decode + coalesce", a, b, a / b }'

for i in 0 1; do
  f=${files[$i]}
  read -r a b <<< "$(alternate "BM_EveryFrameFromFile/$i" /usr/bin/ffmpeg -v error -i "$f" -f null -)"
  awk -v n="$(basename "$f")" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-24s %10.1f ms (ours) %10.1f ms (ffmpeg -f null) ratio %.2f (goal 1.5)\n", "every frame " n, a, b, a / b }'
done
figures=$(ours '^BM_FirstPicture/[012](/|$)|^BM_PainterStep1080p(/|$)')
figure() { echo "$figures" | figure_of "$1"; }
for i in 0 1 2; do
  awk -v n="$(basename "${files[$i]}")" -v a="$(figure "BM_FirstPicture/$i")" \
    'BEGIN { printf "%-24s %10.1f ms (goal 500)\n", "first picture " n, a }'
done
awk -v a="$(figure 'BM_PainterStep1080p')" 'BEGIN { printf "%-24s %10.2f ms (budget 16 ms)\n", "painter step 1080p", a }'

# The program on a virtual display, each run from a copy of a home whose first start in full
# screen has been made (its tip answered), so that the picture is what comes to the centre.
probe=$build/bin/launch_probe
times=$build/bin/frame_times_probe
program=${PROGRAM:-$build/bin/plinder}
if ! command -v Xvfb > /dev/null || ! command -v xdotool > /dev/null || [ ! -x "$probe" ] || [ ! -x "$times" ] ||
  [ ! -x "$program" ]; then
  echo "program: left out (needs Xvfb, xdotool, $probe, $times and $program)"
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
base=$work/base
mkdir -p "$base/run" && chmod 700 "$base/run"
env -i PATH="$PATH" DISPLAY=":$display" HOME="$base" XDG_RUNTIME_DIR="$base/run" "$program" "$work/still.png" \
  > "$work/first.log" 2>&1 &
first=$!
# The first visible window whose name matches $1, within a minute; empty when none came.
visible_window() {
  local w=
  for _ in $(seq 1200); do
    w=$(DISPLAY=":$display" xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1) && [ -n "$w" ] && break
    sleep 0.05
  done
  echo "$w"
}
tip=$(visible_window '^Korvahlen$')
[ -n "$tip" ] && DISPLAY=":$display" xdotool windowfocus --sync "$tip" key Return
main=$(visible_window '^still\.png - ')
[ -n "$main" ] && DISPLAY=":$display" xdotool windowfocus --sync "$main" key Escape
wait "$first" || true
rm -f "$base/run/"*
run_from_base() {
  local home
  home=$(mktemp -d "$work/home.XXXX")
  cp -a "$base/." "$home/"
  env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/run" "$@" 2> "$home/probe.err" || true
}
field() { sed -n "s/.*$1=\(-\{0,1\}[0-9.]*\).*/\1/p"; }
starts=()
for _ in $(seq "$runs"); do
  starts+=("$(run_from_base "$probe" --settle 0 -- "$program" "$work/still.png" | field launch_ms)")
done
still=$(printf '%s\n' "${starts[@]}" | median)
printf '%-24s %10s ms from the start to the picture\n' "program: still PNG" "$still"
for f in "${files[@]}"; do
  launches=() peaks=()
  for _ in $(seq "$runs"); do
    line=$(run_from_base "$probe" --settle "$play_ms" --timeout 60000 -- "$program" "$f")
    launches+=("$(field launch_ms <<< "$line")")
    peaks+=("$(field peak_kb <<< "$line")")
  done
  launch=$(printf '%s\n' "${launches[@]}" | median)
  printf '%-24s %10s ms to the first frame (%s ms after the still PNG), peak %s MB after %s ms playing\n' \
    "program: $(basename "$f")" "$launch" "$(awk -v a="$launch" -v b="$still" 'BEGIN { print a - b }')" \
    "$(mb "$(printf '%s\n' "${peaks[@]}" | median)")" "$play_ms"
done
# Frame times of the 5,000 solid frames (delay 4: 48 ms each) at the centre of the 1080p screen.
line=$(run_from_base "$times" --watch 10000 --timeout 60000 --colours FF0000,008000,0000FF,FFFF00,FFFFFF -- \
  "$program" "${files[2]}")
printf '%-24s %s (each due 48 ms after the last)\n' "program: frame times" "$line"
