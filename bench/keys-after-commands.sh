#!/usr/bin/env bash
# keys-after-commands.sh [PROGRAM] -- how late keys typed during a slow command act, and how long
# the window is held meanwhile: the program (default build/bin/plinder) on a virtual display under
# openbox from a private home, started in full screen on a 48-megapixel JPEG beside a small one; N
# (the negative, made on a worker), then at once 0, 40, 160 or 320 keys (+ and - in turn) and End,
# whose save question tells that the last key has acted. Reports, for each count, the medians of
# five rounds of the time from the last key typed to the question, of that less the time with no
# keys between (what the held keys cost after the command's end), and of the longest time the
# window left an event waiting from N to the question (window_hold_probe of a build with
# -DPLINDER_BENCH=ON: BENCH_BUILD names its folder, default build-bench). STARVE=CORE runs the
# program on that core beside two busy loops. Needs Xvfb, openbox, xdotool and ImageMagick's convert.
set -euo pipefail

PROGRAM=$(realpath "${1:-build/bin/plinder}")
ROUNDS=${ROUNDS:-5}
HOLD_PROBE=$(realpath -m "${BENCH_BUILD:-build-bench}/bin/window_hold_probe")
STARVE=${STARVE:-}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 1; }
[ -x "$HOLD_PROBE" ] || { echo "no window_hold_probe at $HOLD_PROBE" >&2; exit 1; }
for t in Xvfb openbox xdotool convert taskset; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB= WM= PID= BUSY=
stop() {
  for p in $PID $BUSY $WM $XVFB; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap stop EXIT

mkdir -p "$WORK/home/run" "$WORK/pics"
chmod 700 "$WORK/home/run"
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/home/run XDG_CONFIG_HOME=$WORK/home/config
convert -size 4000x3000 xc:red xc:lime +append \( -size 4000x3000 xc:blue xc:yellow +append \) -append \
  -quality 90 "$WORK/pics/a.jpg"
convert -size 1200x900 xc:gray "$WORK/pics/b.jpg"

n=$((RANDOM % 400 + 400))
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -r >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=":$n"
until xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1; do sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
WM=$!
sleep 1

now() { date +%s.%N; }
await() {  # await PATTERN: the first visible window whose name matches, 60 s at the most
  local end=$((SECONDS + 60)) w
  while :; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.01
  done
}
RUN=()
if [ -n "$STARVE" ]; then
  for i in 1 2; do taskset -c "$STARVE" sh -c 'while :; do :; done' & BUSY="$BUSY $!"; done
  RUN=(taskset -c "$STARVE")
fi

# One round with $1 keys: prints the seconds from the last key typed to End's question, and the
# longest hold of the window meanwhile in milliseconds.
round() {
  local keys=() i win box t0 t1 probe hold
  for ((i = 0; i < $1; i++)); do keys+=($([ $((i % 2)) -eq 0 ] && echo plus || echo minus)); done
  "${RUN[@]}" "$PROGRAM" "$WORK/pics/a.jpg" >/dev/null 2>&1 &
  PID=$!
  win=$(await '^a\.jpg - Korvahlen') || { echo "no window" >&2; return 1; }
  # The first full screen's tip, once in this home.
  if box=$(xdotool search --onlyvisible --name '^Korvahlen$' 2>/dev/null | head -1) && [ -n "$box" ]; then
    xdotool windowfocus --sync "$box" key Return
  fi
  # The full size read in: the first N then waits for nothing but its own work.
  sleep 3
  xdotool windowfocus --sync "$win"
  "$HOLD_PROBE" "$win" 600 >"$WORK/hold" &
  probe=$!
  xdotool key --delay 0 n "${keys[@]}" End
  t0=$(now)
  await '^Korvahlen$' >/dev/null || { echo "no question" >&2; return 1; }
  t1=$(now)
  kill -TERM "$probe" 2>/dev/null || true
  kill -KILL "$PID"; wait "$PID" 2>/dev/null || true; PID=
  wait "$probe" 2>/dev/null || true
  hold=$(sed -n 's/.*max_ms=\([0-9]*\).*/\1/p' "$WORK/hold")
  echo "$(echo "$t1 - $t0" | bc -l) ${hold:-0}"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The tip of the first full screen, answered in a round of its own.
round 0 >/dev/null
base=
echo "program ${STARVE:+starved on core $STARVE }(medians of $ROUNDS rounds)"
for count in 0 40 160 320; do
  for ((r = 0; r < ROUNDS; r++)); do round "$count"; done >"$WORK/rounds"
  m=$(cut -d' ' -f1 "$WORK/rounds" | median)
  h=$(cut -d' ' -f2 "$WORK/rounds" | median)
  [ -n "$base" ] || base=$m
  printf '%4d keys: last key to its action %.2f s, %.2f s more than with none; window held at most %d ms\n' \
    "$count" "$m" "$(echo "$m - $base" | bc -l)" "$h"
done
