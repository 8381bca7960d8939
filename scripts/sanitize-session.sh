#!/usr/bin/env bash
# Builds the whole program with AddressSanitizer and UndefinedBehaviorSanitizer (the build's
# PLINDER_SANITIZE option) into build-sanitize/, then drives a short session on a virtual
# display from a private home: start, open a ZIP (handed over by a second start), step, zoom,
# open and close a tool window, quit. Fails when the program reports anything or does not end
# cleanly. Run it by hand before an issue that touched the Qt side is resolved; CI keeps its
# core-only sanitizer build. JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh --tests

build=build-sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINDER_SANITIZE=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target plinder

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/run" "$work/pics"
chmod 700 "$work/home/run"
convert -size 900x700 xc:red "$work/pics/p1.png"
convert -size 900x700 xc:blue "$work/pics/p2.png"
(cd "$work/pics" && zip -q "$work/book.zip" p1.png p2.png)

# Every report ends the program with an error status and is kept in the log; leaks of the
# system libraries that live as long as the process are listed in tests/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export PROGRAM="$root/$build/bin/plinder" ZIP="$work/book.zip" LOG="$work/program.log"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/home/run"
unset QT_QPA_PLATFORM

status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
set -u
# The first visible window whose name matches $1 (two minutes at the most: the build is slow).
window() { timeout 120 xdotool search --sync --onlyvisible --name "$1" | head -1; }
# Waits until no visible window matches $1.
gone() { for i in $(seq 1 2000); do xdotool search --onlyvisible --name "$1" >/dev/null || return 0; done; return 1; }
"$PROGRAM" >>"$LOG" 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null" EXIT
win=$(window "^Korvahlen Plinder") && [ -n "$win" ] || { echo "no main window" >&2; exit 3; }
timeout 120 "$PROGRAM" "$ZIP" >>"$LOG" 2>&1 || { echo "the hand-off of the ZIP failed" >&2; exit 4; }
[ -n "$(window "^book\.zip - Korvahlen")" ] || { echo "the ZIP was not opened" >&2; exit 5; }
xdotool windowfocus --sync "$win"
# Keys are taken in order: each step is done before the next key is read.
xdotool key Right equal minus Left
xdotool key ctrl+h
tool=$(window "^Histogram") && [ -n "$tool" ] || { echo "no histogram window" >&2; exit 7; }
xdotool windowfocus --sync "$tool"
xdotool key Escape
gone "^Histogram" || { echo "the histogram window stayed" >&2; exit 8; }
xdotool windowfocus --sync "$win"
xdotool key alt+x
wait $pid
code=$?
trap - EXIT
[ $code -eq 0 ] || { echo "the program ended with $code" >&2; exit 9; }
' || status=$?

if grep -qE 'Sanitizer|runtime error:' "$LOG"; then
  cat "$LOG" >&2
  echo "sanitize-session: the program reported the faults above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$LOG" >&2
  echo "sanitize-session: the session failed (status $status)" >&2
  exit 1
fi
echo "sanitize-session: clean"
