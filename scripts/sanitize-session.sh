#!/usr/bin/env bash
# Builds the whole program with AddressSanitizer and UndefinedBehaviorSanitizer (the build's
# PLINDER_SANITIZE option) into build-sanitize/, then drives a short session on a virtual
# display from a private home: start, open a ZIP (handed over by a second start), step, zoom,
# open and close a tool window; draw a rectangle and a typed text on the draw board, merge them
# with OK and undo them; scan a page from SANE's test device on the scan board and drop it; open
# and close the import and the print windows; quit. The menus' items are reached by name, as
# the program's focus report tells (tests/support/focus_keys.sh). Then runs the whole of the
# test programs of the window side, test_viewer, test_app and test_import (their window tests
# on virtual displays included), in the same build. Fails when the program reports anything,
# does not end cleanly or a test fails. Run it by hand before an issue that touched the Qt side
# is resolved; CI's sanitizer build holds the core only. JOBS sets the build's and the tests'
# parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh --tests

build=build-sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINDER_SANITIZE=ON -DPLINDER_TESTS=ON \
  "-DPLINDER_QT_TEST_PROGRAMS=app;viewer;import" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target plinder plinder_icons test_app test_viewer test_import

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/run" "$work/pics"
chmod 700 "$work/home/run"
convert -size 900x700 xc:red "$work/pics/p1.png"
convert -size 900x700 xc:blue "$work/pics/p2.png"
(cd "$work/pics" && zip -q "$work/book.zip" p1.png p2.png)
# SANE's test backend alone: a scanner without hardware, small pages at 50 dots per inch.
mkdir -p "$work/sane"
echo test >"$work/sane/dll.conf"
printf 'number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture "Color pattern"\nbr_x 80.0\nbr_y 100.0\n' \
  >"$work/sane/test.conf"
export SANE_CONFIG_DIR="$work/sane"

# Every report ends the program with an error status and is kept in the log; leaks of the
# system libraries that live as long as the process are listed in tests/lsan.supp. Stacks are
# unwound in full, also through the system libraries, so that the list can name their functions.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99:fast_unwind_on_malloc=0:malloc_context_size=40
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Not ZIP: the zip tool the tests run takes its options from that variable.
export PROGRAM="$root/$build/bin/plinder" BOOK="$work/book.zip" LOG="$work/program.log"
# The program tells the session where its keys go (tests/support/focus_report.h).
mkdir -p "$work/out"
export OUT="$work/out" FOCUS_KEYS="$root/tests/support/focus_keys.sh" FOCUS_PLUGINS="$root/$build/test-plugins"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/home/run"
unset QT_QPA_PLATFORM

status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
set -u
. "$FOCUS_KEYS"
export QT_PLUGIN_PATH="$FOCUS_PLUGINS" QT_QPA_GENERIC_PLUGINS="plinderfocus:$OUT/active"
# The visible windows whose name matches $1. xdotool ends on an X error when a window closes
# while it walks the window tree (a menu just chosen from): such a search tells nothing either
# way, so it is made again.
visible() {
  local out tries=100
  while :; do
    out=$(xdotool search --onlyvisible --name "$1" 2>"$OUT/xdotool.err")
    grep -q "X Error" "$OUT/xdotool.err" && [ $((tries -= 1)) -gt 0 ] || break
  done
  [ -n "$out" ] && printf "%s\n" "$out"
}
# The first visible window whose name matches $1 (two minutes at the most: the build is slow).
window() {
  local end=$((SECONDS + 120)) w
  until w=$(visible "$1" | head -1) && [ -n "$w" ]; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
  echo "$w"
}
# Waits until no visible window matches $1 (two minutes at the most).
gone() {
  local end=$((SECONDS + 120))
  while visible "$1" >/dev/null; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}
"$PROGRAM" >>"$LOG" 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null" EXIT
win=$(window "^Korvahlen Plinder") && [ -n "$win" ] || { echo "no main window" >&2; exit 3; }
timeout 120 "$PROGRAM" "$BOOK" >>"$LOG" 2>&1 || { echo "the hand-off of the ZIP failed" >&2; exit 4; }
[ -n "$(window "^book\.zip - Korvahlen")" ] || { echo "the ZIP was not opened" >&2; exit 5; }
xdotool windowfocus --sync "$win"
# Keys are taken in order: each step is done before the next key is read.
xdotool key Right equal minus Left
xdotool key ctrl+h
tool=$(window "^Histogram") && [ -n "$tool" ] || { echo "no histogram window" >&2; exit 7; }
xdotool windowfocus --sync "$tool"
xdotool key Escape
gone "^Histogram" || { echo "the histogram window stayed" >&2; exit 8; }

# The draw board: a rectangle (the seventh tool) and a text box (the second) typed into, merged
# by OK; Ctrl+Z in the viewer takes them back, so that quitting asks nothing.
xdotool windowfocus --sync "$win"
xdotool key d
board=$(window "^Korvahlen Draw") && [ -n "$board" ] || { echo "no draw board" >&2; exit 10; }
eval "$(xdotool getwindowgeometry --shell "$board")"
bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
pick_tool() { xdotool mousemove --sync $((bx + 16)) $((by + top + $1 * 30 + 13)) click 1; }
drag() {
  xdotool mousemove --sync $((bx + $1)) $((by + $2)) mousedown 1
  xdotool mousemove --sync $((bx + ($1 + $3) / 2)) $((by + ($2 + $4) / 2))
  xdotool mousemove --sync $((bx + $3)) $((by + $4)) mouseup 1
}
pick_tool 6
drag 100 60 300 200
pick_tool 1
drag 100 240 300 320
[ -n "$(window "^Text Style$")" ] || { echo "no text editor on the board" >&2; exit 11; }
xdotool windowfocus --sync "$board"
xdotool type --delay 30 Hello
xdotool key Escape
gone "^Text Style$" || { echo "the text editor stayed" >&2; exit 12; }
xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 52)) click 1
gone "^Korvahlen Draw" || { echo "the draw board stayed" >&2; exit 13; }
xdotool windowfocus --sync "$win"
xdotool key ctrl+z

# The File menu opens by a click; Up goes up to the item $1.
file_menu() {
  xdotool windowfocus --sync "$win"
  xdotool mousemove --sync --window "$win" 23 9 click 1
  for i in $(seq 1 2000); do menu_open && break; sleep 0.05; done
  choose_item "$1" || exit 23
  xdotool key --clearmodifiers Return
}
# The scan board: a page from the test scanner, then Esc and Yes to drop it.
file_menu "Acquire Images from Scanner"
scan=$(window "^Acquire Images from Scanner$") && [ -n "$scan" ] || { echo "no scan board" >&2; exit 14; }
xdotool windowfocus --sync "$scan"
xdotool key alt+s
dlg=$(window "^Scanner Settings$") && [ -n "$dlg" ] || { echo "no scanner settings" >&2; exit 15; }
xdotool windowfocus --sync "$dlg"
xdotool key Return
scanned=$(window "1 image\(s\)$") && [ -n "$scanned" ] || { echo "no scanned page" >&2; exit 16; }
xdotool windowfocus --sync "$scanned"
xdotool key Escape
box=$(window "^Korvahlen$") && [ -n "$box" ] || { echo "Esc on the scan board asked nothing" >&2; exit 17; }
xdotool windowfocus --sync "$box"
xdotool key Return
gone "Acquire Images from Scanner" || { echo "the scan board stayed" >&2; exit 18; }
# The import window, opened and closed.
file_menu "Import Photos and Videos"
import=$(window "^Import Photos and Videos$") && [ -n "$import" ] || { echo "no import window" >&2; exit 19; }
xdotool windowfocus --sync "$import"
xdotool key --clearmodifiers Escape
gone "^Import Photos and Videos$" || { echo "the import window stayed" >&2; exit 20; }
# The print window, opened and closed.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+p
print=$(window "^Print  -  1 image\(s\)$") && [ -n "$print" ] || { echo "no print window" >&2; exit 21; }
xdotool windowfocus --sync "$print"
xdotool key --clearmodifiers Escape
gone "^Print  -  " || { echo "the print window stayed" >&2; exit 22; }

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

# The whole of the window side's test programs; the window tests each on a display and in a
# home of their own.
# Stacks are unwound in full here too, so that the list of system libraries' leaks applies.
(cd "$build" && ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j "${JOBS:-4}" --output-on-failure --timeout 1800 \
  -L '^test_(app|viewer|import)$') ||
  { echo "sanitize-session: a test failed under the sanitizers" >&2; exit 1; }
echo "sanitize-session: clean"
