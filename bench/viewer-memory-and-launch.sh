#!/usr/bin/env bash
# Launch time, shared objects and memory of the viewer beside feh, as a user runs them: full
# screen at 1920 x 1080 under a window manager, from a fresh private HOME, in one run.
#
#   bench/viewer-memory-and-launch.sh [PICTURE] [RUNS]
#
# One Xvfb screen (1920 x 1080) runs matchbox-window-manager without title bars, which gives each
# viewer's window the whole screen. The rounds alternate feh and ours; the medians are printed.
#   launch  bench/launch_probe times the start until the picture shows at the screen's centre,
#           waits SETTLE_MS (default 8000: our full-resolution reload replaces the reduced first
#           picture about 3 s after the start, and a view idle for 2 s gives its back buffer
#           back; a user looks at a picture longer) and reads the process's VmHWM;
#   libs    the shared objects mapped once the picture shows (/proc/PID/maps);
#   one     VmRSS and VmHWM after the 24 MP PICTURE is shown and settled;
#   ten     VmRSS and VmHWM after stepping (Right) through 10 pictures of 12 MP, STEP_MS apart
#           (default 2000), and settling;
#   folder  VmRSS and VmHWM after opening a folder of 1,000 pictures of 12 MP (hard links of one
#           file): feh is given the folder, ours its first picture (it lists the folder).
# BREAKDOWN=1 also prints, for each case of each viewer, where its resident memory lies
# (bench/memory-map-summary.sh) just before it is stopped.
# Needs the build (build/bin/plinder, build/bin/launch_probe), feh, matchbox-window-manager and
# xdotool (scripts/install-deps.sh --bench), the corpus (/work/shared/bench/make-corpus.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

PICTURE=${1:-/tmp/plinder-bench/jpeg/24mp-q90.jpg}
RUNS=${2:-3}
SETTLE_MS=${SETTLE_MS:-8000}
STEP_MS=${STEP_MS:-2000}
SOURCE=${SOURCE:-$(dirname "$PICTURE")/../src/24mp.ppm}
PROBE=build/bin/launch_probe
OURS=${OURS:-build/bin/plinder}

for f in "$PICTURE" "$PROBE" "$OURS"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
for t in feh matchbox-window-manager xdotool pamcut cjpeg; do
  command -v $t >/dev/null || { echo "$t is missing: scripts/install-deps.sh --bench" >&2; exit 2; }
done
PICTURE=$(realpath "$PICTURE")

WORK=$(mktemp -d)
. bench/virtual-display.sh

start_display

# Ten different 12 MP pictures, and a folder of 1,000 (hard links of the first one).
mkdir -p "$WORK/ten" "$WORK/thousand"
for i in $(seq 0 9); do
  pamcut -left $((i * 150)) -top $((i * 80)) -width 4000 -height 3000 "$SOURCE" |
    cjpeg -quality 90 -outfile "$WORK/ten/img-$i.jpg"
done
for i in $(seq -w 0 999); do
  ln "$WORK/ten/img-0.jpg" "$WORK/thousand/img-$i.jpg" 2>/dev/null || cp "$WORK/ten/img-0.jpg" "$WORK/thousand/img-$i.jpg"
done

# One measured start from a fresh private HOME: prints "launch_ms cpu_ms peak_kb".
measure() {
  local home
  home=$(mktemp -d "$WORK/home.XXXX")
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  local line
  line=$(env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    "$PROBE" --settle "$SETTLE_MS" -- "$@" 2>"$home/probe.err") || true
  local launch cpu peak
  launch=$(sed -n 's/.*launch_ms=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
  cpu=$(sed -n 's/.*cpu_ms=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
  peak=$(sed -n 's/.*peak_kb=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
  [ -n "$launch" ] || { cat "$home/probe.err" >&2; launch=-1; cpu=-1; peak=-1; }
  echo "$launch $cpu $peak"
}

# A viewer started in the background from a fresh HOME, given SETTLE_MS to show its picture,
# stepped with KEYS presses of Right (one each STEP_MS), settled again: prints "libs rss_kb hwm_kb".
# FIRST, when not "-", is pressed before the steps: ours greets its first full-screen start with
# a tip that Return closes.
session() {
  local keys=$1 first=$2; shift 2
  local home
  home=$(mktemp -d "$WORK/home.XXXX")
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/run" "$@" >"$home/out" 2>&1 &
  local pid=$!
  sleep "$(awk -v m="$SETTLE_MS" 'BEGIN { print m / 1000 }')"
  local libs
  libs=$(grep -o '/[^ ]*\.so[^ /]*$' "/proc/$pid/maps" 2>/dev/null | sort -u | wc -l)
  if [ "$keys" -gt 0 ]; then
    local win
    xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true
    if [ "$first" != - ]; then
      xdotool key "$first" 2>/dev/null || true
      sleep 1
    fi
    for _ in $(seq "$keys"); do
      xdotool key Right 2>/dev/null || true
      sleep "$(awk -v m="$STEP_MS" 'BEGIN { print m / 1000 }')"
    done
    sleep "$(awk -v m="$SETTLE_MS" 'BEGIN { print m / 1000 }')"
  fi
  local rss hwm
  if [ "${BREAKDOWN:-0}" = 1 ]; then
    { echo "$(basename "$1") $(basename "${@: -1}"), $keys steps:"; bench/memory-map-summary.sh "$pid" 2>/dev/null; } >>"$WORK/breakdown"
  fi
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo -1)
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo -1)
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  echo "$libs ${rss:--1} ${hwm:--1}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a >= 0) printf "%.2f", a / b; else print "-" }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%d", k / 1024 }'; }
row() {
  printf '%-6s %9s %9s %6s | %9s %9s %6s | %8s %8s %6s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")" "$4" "$5" \
    "$(ratio "$5" "$4")" "$(mb "$6")" "$(mb "$7")" "$(ratio "$7" "$6")"
}

echo "picture: $PICTURE ($(identify -format '%wx%h' "$PICTURE" 2>/dev/null || echo '?')), screen 1920x1080 under matchbox, settle ${SETTLE_MS} ms, step ${STEP_MS} ms"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$WORK/results"
for run in $(seq "$RUNS"); do
  read -r feh_ms feh_cpu feh_kb < <(measure feh --scale-down "$PICTURE")
  read -r our_ms our_cpu our_kb < <(measure "$OURS" "$PICTURE")
  read -r feh_libs feh_rss1 feh_hwm1 < <(session 0 - feh --scale-down "$PICTURE")
  read -r our_libs our_rss1 our_hwm1 < <(session 0 - "$OURS" "$PICTURE")
  read -r _ feh_rss10 feh_hwm10 < <(session 10 - feh --scale-down "$WORK/ten")
  read -r _ our_rss10 our_hwm10 < <(session 10 Return "$OURS" "$WORK/ten/img-0.jpg")
  read -r _ feh_rssf feh_hwmf < <(session 0 - feh --scale-down "$WORK/thousand")
  read -r _ our_rssf our_hwmf < <(session 0 - "$OURS" "$WORK/thousand/img-000.jpg")
  echo "$feh_ms $our_ms $feh_cpu $our_cpu $feh_kb $our_kb $feh_libs $our_libs $feh_rss1 $our_rss1 $feh_hwm1 $our_hwm1" \
    "$feh_rss10 $our_rss10 $feh_hwm10 $our_hwm10 $feh_rssf $our_rssf $feh_hwmf $our_hwmf" >>"$WORK/results"
  echo "round $run: $(tail -n1 "$WORK/results")"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -s "$WORK/breakdown" ] && { echo "where the memory lies (MB):"; cat "$WORK/breakdown"; }
med() { awk -v c="$1" '{ print $c }' "$WORK/results" | median; }
pair() {  # name, feh column, ours column, unit (ms, n or kb)
  local f o
  f=$(med "$2"); o=$(med "$3")
  if [ "$4" = kb ]; then
    printf '%-28s %10s %10s %6s\n' "$1 (MB)" "$(mb "$f")" "$(mb "$o")" "$(ratio "$o" "$f")"
  else
    printf '%-28s %10s %10s %6s\n' "$1" "$f" "$o" "$(ratio "$o" "$f")"
  fi
}
echo "medians of $RUNS rounds:"
printf '%-28s %10s %10s %6s\n' measure feh ours ratio
pair "launch to picture (ms)" 1 2 ms
pair "cpu by then (ms)" 3 4 ms
pair "launch peak" 5 6 kb
pair "shared objects" 7 8 n
pair "one 24 MP: rss" 9 10 kb
pair "one 24 MP: peak" 11 12 kb
pair "ten 12 MP: rss" 13 14 kb
pair "ten 12 MP: peak" 15 16 kb
pair "1,000 pictures: rss" 17 18 kb
pair "1,000 pictures: peak" 19 20 kb
