#!/usr/bin/env bash
# Launch time and peak memory of the viewer beside feh, on the same picture, in one run.
#
#   bench/viewer-memory-and-launch.sh [PICTURE] [RUNS]
#
# Each viewer starts on its own on a fresh Xvfb screen (1920 x 1080, no window manager) from a
# fresh private HOME; bench/launch_probe times the start until the picture shows at the
# screen's centre, waits SETTLE_MS (default 5000, long enough for our full-resolution reload to
# have replaced the reduced first picture) and reads the process's VmHWM. Needs the build
# (build/bin/plinder, build/bin/launch_probe) and feh (scripts/install-deps.sh --bench).
set -euo pipefail
cd "$(dirname "$0")/.."

PICTURE=${1:-/tmp/plinder-bench/jpeg/24mp-q90.jpg}
RUNS=${2:-3}
SETTLE_MS=${SETTLE_MS:-5000}
PROBE=build/bin/launch_probe
OURS=build/bin/plinder

for f in "$PICTURE" "$PROBE" "$OURS"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
command -v feh >/dev/null || { echo "feh is missing: scripts/install-deps.sh --bench" >&2; exit 2; }
PICTURE=$(realpath "$PICTURE")

WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

exec 3<> "$WORK/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
DISPLAY_NO=
for _ in $(seq 100); do
  DISPLAY_NO=$(head -n1 "$WORK/displayfd" 2>/dev/null || true)
  [ -n "$DISPLAY_NO" ] && break
  sleep 0.05
done
[ -n "$DISPLAY_NO" ] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$DISPLAY_NO"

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a >= 0) printf "%.2f", a / b; else print "-" }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%d", k / 1024 }'; }
row() {
  printf '%-6s %9s %9s %6s | %9s %9s %6s | %8s %8s %6s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")" "$4" "$5" \
    "$(ratio "$5" "$4")" "$(mb "$6")" "$(mb "$7")" "$(ratio "$7" "$6")"
}

echo "picture: $PICTURE ($(identify -format '%wx%h' "$PICTURE" 2>/dev/null || echo '?')), screen 1920x1080, settle ${SETTLE_MS} ms"
echo "launch: start to picture on screen (wall ms); cpu: CPU ms the viewer had used by then; peak: VmHWM (MB)"
printf '%-6s %9s %9s %6s | %9s %9s %6s | %8s %8s %6s\n' run "feh ms" "ours ms" ratio "feh cpu" "ours cpu" ratio \
  "feh MB" "ours MB" ratio
: >"$WORK/results"
for run in $(seq "$RUNS"); do
  read -r feh_ms feh_cpu feh_kb < <(measure feh --scale-down "$PICTURE")
  read -r our_ms our_cpu our_kb < <(measure "$OURS" "$PICTURE")
  echo "$feh_ms $our_ms $feh_cpu $our_cpu $feh_kb $our_kb" >>"$WORK/results"
  row "$run" "$feh_ms" "$our_ms" "$feh_cpu" "$our_cpu" "$feh_kb" "$our_kb"
done
med() { awk -v c="$1" '{ print $c }' "$WORK/results" | median; }
row median "$(med 1)" "$(med 2)" "$(med 3)" "$(med 4)" "$(med 5)" "$(med 6)"
