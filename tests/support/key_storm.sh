#!/usr/bin/env bash
# A storm of the README's keys, typed through XTEST at a steady rate into the real program on a
# virtual display under a window manager, from a private home on a folder of a few pictures.
# Meant for the sanitizer build (build-sanitize/): a fault that only a rare order of keys and
# events reaches is then reported where it is made.
#
# The keys come from a fixed seed, drawn before the storm starts, so that a run is repeated key
# for key whatever the program does meanwhile. A key that ends the program (Esc in the window,
# Alt+X) starts it again on the pictures as they were. The storm stops at the first sanitizer
# report or signal. Every few hundred keys, and at the end, it checks that the program still
# answers: every window above the main one is sent Esc until none is left, then Page Down (or
# Page Up) must change the title or bring up a window, or F12 the settings. A program that
# does not answer within the limit is a wedge: its windows, the focus and the interface
# thread's stack are kept, and the program is killed and started again.
#
# Usage: tests/support/key_storm.sh [options] OUT
#   --program PATH    the program (default: build-sanitize/bin/plinder of this tree)
#   --seed N          the seed of the keys (default 1)
#   --keys N          how many keys to type (default 2000)
#   --plan FILE       type the keys of FILE (one group a line, as plan.txt) instead of drawing
#                     them: a storm's keys replayed, or a short sequence tried alone
#   --rate N          keys a second (default 40)
#   --wm NAME         openbox or matchbox (default openbox)
#   --start MODE      window (started bare, the first picture handed over by a second start)
#                     or full (started on the first picture: full screen) (default window)
#   --starve CORE     run the program on that core only, beside two busy loops on it
#   --check-every N   keys between the checks that the program answers (default 300)
#   --limit S         seconds the program has to answer a check or to show its window (default 120)
#   --keep-going      after a sanitizer report or a signal, start again and go on
#   --known FILE      reports already known, one extended regular expression a line (# starts a
#                     comment), matched against a report's signature (its summary and first
#                     frames, as reports.txt shows them): the storm goes on after those
#   --stop-on-wedge   stop at the first wedge instead of starting again
# OUT receives: plan.txt (the keys drawn, one group a line), sent.txt (the keys as sent: the
# time, how many were typed before them and the start they went to), start-N.log (the
# program's output of each start), wedges.txt (with a screenshot of each), reports.txt (every
# sanitizer report or signal) and summary.txt.
# ASAN_EXTRA adds options of AddressSanitizer (halt_on_error=0 for a build that recovers);
# WEDGE_GDB adds commands, separated by ";", to the debugger's look at a wedged program (the
# values it prints are kept too).
# The keys drawn from a seed depend on the machine's awk: plan.txt replays them anywhere.
# Exit status: 0 no report (but known ones) and no wedge; 1 a sanitizer report or a signal; 2 a
# wedge; 3 the storm could not be set up.
set -u

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

program=$repo/build-sanitize/bin/plinder
seed=1 keys=2000 rate=40 wm_name=openbox mode=window starve='' check_every=300 limit=120
keep_going=0 stop_on_wedge=0 known='' plan=''
while [ $# -gt 1 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --plan) plan=$(realpath "$2"); shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --wm) wm_name=$2; shift 2 ;;
    --start) mode=$2; shift 2 ;;
    --starve) starve=$2; shift 2 ;;
    --check-every) check_every=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --keep-going) keep_going=1; shift ;;
    --known) known=$2; shift 2 ;;
    --stop-on-wedge) stop_on_wedge=1; shift ;;
    *) echo "key_storm: unknown option $1" >&2; exit 3 ;;
  esac
done
[ $# -eq 1 ] || { sed -n '/^# Usage:/,/^# Exit status/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 3; }
out=$1
case "$mode" in window|full) ;; *) echo "key_storm: --start is window or full" >&2; exit 3 ;; esac
[ -x "$program" ] || { echo "key_storm: no program at $program" >&2; exit 3; }
for tool in Xvfb xdotool convert "$wm_name"; do
  [ "$tool" = matchbox ] && tool=matchbox-window-manager
  command -v "$tool" >/dev/null || { echo "key_storm: $tool is not installed" >&2; exit 3; }
done
mkdir -p "$out" || exit 3
out=$(cd "$out" && pwd)

# The display and the window manager are started as the window tests start theirs.
eval "$(sed -n '/kStartXvfb = R"sh(/,/^)sh";/{ s/.*R"sh(//; /^)sh";$/d; p; }' "$repo/tests/support/xvfb_session.h")"
declare -F start_xvfb start_wm >/dev/null || { echo "key_storm: the display's functions were not found" >&2; exit 3; }

work=$(mktemp -d)
xvfb='' wm_pid='' pid='' busy=()
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  for b in "${busy[@]}"; do kill "$b" 2>/dev/null; wait "$b" 2>/dev/null; done
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private home: the program's settings, its single-instance socket, its trash and its
# temporary files stay in the storm. No session bus: nothing outside is told anything.
mkdir -p "$work/home/run" "$work/pics" "$work/master" "$work/tmp"
chmod 700 "$work/home/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/home/run TMPDIR=$work/tmp
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM WAYLAND_DISPLAY
# Faults are reported and end the program with status 99; leaks are not looked for, as a
# program killed in a wedge leaves its memory behind anyway.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=99:malloc_context_size=30:${ASAN_EXTRA:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Where the test build's focus report is at hand, the program tells which window and control
# take its keys: a wedge's record then says where they went.
plugins=$(dirname "$(dirname "$program")")/test-plugins
if [ -d "$plugins/generic" ]; then
  export QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS="plinderfocus:$out/active"
fi

# A few photographs of a few megapixels and a few small pictures, an animation and a file of two
# pages; the first is the start's.
pics=$work/pics master=$work/master
convert -size 3000x2000 gradient:'#3050a0-#e0c080' -quality 90 "$master/p01.jpg" &&
  convert -size 4000x3000 -define gradient:angle=45 gradient:'#208040-#f0f0ff' -quality 90 "$master/p02.jpg" &&
  convert -size 2400x1600 xc:'#a03030' -fill '#3030a0' -draw 'rectangle 400,300 2000,1300' -quality 90 "$master/p03.jpg" &&
  convert -size 640x480 gradient:red-blue "$master/p04.png" &&
  convert -size 300x200 xc:'#40c0c0' "$master/p05.png" &&
  convert -size 800x600 gradient:'#ffff00-#00000080' "$master/p06.png" &&
  convert -delay 20 -size 320x240 xc:red xc:lime xc:blue -loop 0 "$master/p07.gif" &&
  convert -size 1200x900 xc:orange xc:purple -depth 8 -compress lzw "$master/p08.tif" ||
  { echo "key_storm: the pictures could not be made" >&2; exit 3; }
restore_pictures() {
  rm -rf "$pics" && cp -a "$master" "$pics"
}

# The keys, drawn once from the seed. One line is one group, typed as one: a key that opens a
# window is followed at once by Esc, as a user who changed their mind; F2 and Save As may take
# a typed name and Return, also at once after an edit.
if [ -n "$plan" ]; then
  cp "$plan" "$out/plan.txt" || exit 3
else
awk -v seed="$seed" -v total="$keys" '
BEGIN {
  srand(seed)
  n = 0
  # weight, then the group; "NAME" stands for a few typed letters and digits.
  add(8, "Right"); add(4, "Left"); add(3, "Next"); add(2, "Prior"); add(3, "space"); add(1, "BackSpace")
  add(2, "Home"); add(2, "End"); add(2, "Up"); add(2, "Down")
  add(1, "ctrl+Left"); add(1, "ctrl+Right"); add(1, "ctrl+Up"); add(1, "ctrl+Down")
  add(1, "ctrl+Next"); add(1, "ctrl+Prior")
  for (d = 0; d <= 9; d++) add(1, d)
  add(1, "plus"); add(1, "equal"); add(2, "minus"); add(1, "a"); add(1, "b")
  add(2, "f"); add(2, "Return"); add(3, "Escape")
  add(2, "l"); add(2, "r"); add(1, "h"); add(1, "v"); add(2, "n"); add(2, "ctrl+z"); add(1, "ctrl+y")
  add(1, "ctrl+c"); add(1, "w"); add(0.3, "alt+x")
  add(0.3, "shift+ctrl+l"); add(0.3, "shift+ctrl+r"); add(0.3, "shift+ctrl+h"); add(0.3, "shift+ctrl+v")
  k = split("ctrl+s ctrl+p F2 Delete c m ctrl+r x ctrl+t ctrl+e ctrl+u ctrl+h ctrl+w i alt+i F12 d o s e", opens, " ")
  for (i = 1; i <= k; i++) add(1, opens[i] " Escape")
  add(1, "F2 NAME Return"); add(0.5, "ctrl+s NAME Return")
  add(0.5, "n F2 NAME Return"); add(0.3, "r F2 NAME Return")
  for (sent = 0; sent < total; ) {
    pick = rand() * sum
    for (i = 1; i < n && pick >= weight[i]; i++) pick -= weight[i]
    line = group[i]
    if (line ~ /NAME/) {
      name = ""
      len = 3 + int(rand() * 6)
      for (j = 0; j < len; j++) name = name (j ? " " : "") substr("abcdefghijklmnopqrstuvwxyz0123456789", 1 + int(rand() * 36), 1)
      sub(/NAME/, name, line)
    }
    print line
    sent += split(line, parts, " ")
  }
}
function add(w, g) { n++; weight[n] = w; group[n] = g; sum += w }
' >"$out/plan.txt" || exit 3
fi
: >"$out/sent.txt"
: >"$out/wedges.txt"
: >"$out/reports.txt"

start_xvfb || { echo "key_storm: Xvfb did not start" >&2; exit 3; }
start_wm "$wm_name" || { echo "key_storm: $wm_name did not start" >&2; exit 3; }
# start_wm, from the window tests' shell, names the manager's process wm.
# shellcheck disable=SC2154
wm_pid=$wm

# The starved core: two loops that never yield it.
if [ -n "$starve" ]; then
  for _ in 1 2; do
    taskset -c "$starve" bash -c 'while :; do :; done' &
    busy+=($!)
  done
fi
# Run in the background, the program takes the place of the shell that starts it: its id is $!.
run() {
  if [ -n "$starve" ]; then exec taskset -c "$starve" "$program" "$@"; else exec "$program" "$@"; fi
}

starts=0 main='' wedges=0 reports=0 known_reports=0 refocused=0
log() { echo "$(date +%T) $*" >>"$out/summary.txt"; }

# Whether the program runs still (not ended, and not merely waiting to be reaped).
running() {
  local state
  [ -n "$pid" ] || return 1
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) && [ -n "$state" ] && [ "$state" != Z ]
}
# The program's visible windows, one "ID NAME" a line. xdotool's search ends on an X error,
# its list unprinted, when a window goes while it walks the tree (a frame the manager drops): such
# a search tells nothing, so it is made again.
windows() {
  local w found tries=100
  while :; do
    found=$(xdotool search --onlyvisible --pid "$pid" 2>"$work/search.err")
    grep -q 'X Error' "$work/search.err" && [ $((tries -= 1)) -gt 0 ] || break
  done
  for w in $found; do
    echo "$w $(xdotool getwindowname "$w" 2>/dev/null)"
  done
}
# The main window and the full-screen window share the program's title; everything else is a
# window opened over them.
is_main_title() { case "$1" in *"Korvahlen Plinder"*) return 0 ;; esac; return 1; }
others() { windows | while read -r w name; do is_main_title "$name" || echo "$w"; done; }
# The window that takes the keys when nothing is open over it: of the main window and the
# full-screen window, the newer (a client's window ids grow).
target() {
  local w name t=0
  while read -r w name; do
    is_main_title "$name" && [ "$w" -gt "$t" ] && t=$w
  done < <(windows)
  echo "$t"
}
# Polls the command after for $limit seconds at the most; false when the program ended.
within_limit() {
  local end=$((SECONDS + limit))
  until "$@"; do
    running || return 1
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Starts the program as the mode wants; false when it shows no window within the limit.
start_program() {
  restore_pictures
  starts=$((starts + 1))
  local log=$out/start-$starts.log
  if [ "$mode" = full ]; then
    run "$pics/p01.jpg" >"$log" 2>&1 &
  else
    run >"$log" 2>&1 &
  fi
  pid=$!
  main=
  within_limit eval 'main=$(xdotool search --onlyvisible --pid "$pid" --name "Korvahlen Plinder" 2>/dev/null | head -1); [ -n "$main" ]' ||
    return 1
  if [ "$mode" = window ]; then
    timeout "$limit" "$program" "$pics/p01.jpg" >>"$log" 2>&1
    within_limit eval '[[ "$(xdotool getwindowname "$main" 2>/dev/null)" == p01.jpg* ]]' || return 1
  fi
  xdotool windowfocus --sync "$(target)" 2>/dev/null
  log "start $starts: pid $pid, window $main"
  return 0
}

# What ended the program, or nothing when it ended cleanly: a sanitizer's report, a signal, a
# status other than 0.
ending() {
  local status=$1 log=$out/start-$starts.log
  if grep -qE 'ERROR: AddressSanitizer|runtime error:|AddressSanitizer:DEADLYSIGNAL|ERROR: LeakSanitizer' "$log"; then
    echo "sanitizer report (status $status)"
  elif [ "$status" -gt 128 ]; then
    echo "signal $((status - 128))"
  elif [ "$status" -ne 0 ]; then
    echo "status $status"
  fi
}

# A report in one line: its summary, the access, then the functions of the first frames of its
# first stack and, for a use after free, of the stack that freed the memory.
signature() {
  local log=$out/start-$starts.log
  {
    grep -m1 -E 'SUMMARY: |runtime error:' "$log"
    grep -m1 -E '^(READ|WRITE) of size' "$log"
    sed -n '/ERROR: AddressSanitizer\|runtime error:/,$p' "$log" | grep -m8 -E '^ +#[0-9]+ ' | sed 's/^ *#[0-9]* 0x[0-9a-f]* in //'
    sed -n '/^freed by thread/,/^$/p' "$log" | grep -m6 -E '^ +#[1-9][0-9]* ' | sed 's/^ *#[0-9]* 0x[0-9a-f]* in /freed by: /'
  } | tr '\n' '|'
}

# Records the ended program's report; true when the storm goes on: a known report, or any with
# --keep-going.
reported() {
  local why=$1 sig again=$keep_going
  sig=$(signature)
  if [ -n "$known" ] && [ -n "$sig" ] && grep -qEf <(grep -vE '^(#|$)' "$known") <<<"$sig"; then
    why="known $why"
    again=1
  fi
  reports=$((reports + 1))
  {
    echo "=== start $starts, after key $typed: $why"
    echo "last keys sent: $(grep -v ' check: ' "$out/sent.txt" | tail -3 | cut -d' ' -f4- | tr '\n' ' ')"
    echo "signature: $sig"
  } >>"$out/reports.txt"
  log "start $starts ended: $why (start-$starts.log)"
  case "$why" in known*) known_reports=$((known_reports + 1)) ;; esac
  [ "$again" -eq 1 ]
}

# Closes every window opened over the main one, a few rounds at the most: Esc, and Return where
# Esc is not taken (a box with OK, or Yes and No, only). False when a window stays: keys do not
# reach it.
close_others() {
  local w key
  for _ in 1 2 3 4 5 6 7 8; do
    w=$(others | tail -1)
    [ -n "$w" ] || return 0
    for key in Escape Return; do
      xdotool windowfocus --sync "$w" 2>/dev/null || true
      xdotool key "$key" 2>/dev/null
      limit=10 within_limit eval '! others | grep -qx "$w"' && continue 2
      running || return 0
    done
    return 1
  done
}

# Whether the title of the window $1 is no longer $2, or a window came up over it.
title_changed_or_window() {
  [ "$(xdotool getwindowname "$1" 2>/dev/null)" != "$2" ] || [ -n "$(others)" ]
}

# Whether the program answers: once the windows over it are closed, the settings window must
# come; where it does not, a step must change the title or bring up a window (the question before
# unsaved edits are left), or at the last picture the step back. The window comes first: a step
# in a picture of many pages turns a page and leaves the title as it was. True too when the
# program ended meanwhile (the caller sees that).
answers() {
  local t before key
  for key in F12 Next Prior; do
    # A starved program may still be acting on the keys typed before the check: a window they
    # open can come after the windows were closed, and would take the check's key. The key goes
    # once none is open, so that such a window counts as an answer.
    for _ in 1 2 3 4 5 6 7 8; do
      close_others || return 1
      running || return 0
      [ -n "$(others)" ] || break
    done
    t=$(target)
    before=$(xdotool getwindowname "$t" 2>/dev/null)
    xdotool windowfocus --sync "$t" 2>/dev/null || true
    xdotool key "$key" 2>/dev/null
    echo "$(date +%T) - $starts check: $key" >>"$out/sent.txt"
    if within_limit title_changed_or_window "$t" "$before"; then
      close_others
      return 0
    fi
    running || return 0
  done
  return 1
}

# Keeps what a wedge shows, then kills the program.
record_wedge() {
  wedges=$((wedges + 1))
  {
    echo "=== wedge $wedges: start $starts, after key $typed"
    echo "last keys sent: $(grep -v ' check: ' "$out/sent.txt" | tail -3 | cut -d' ' -f4- | tr '\n' ' ')"
    echo "windows:"; windows | sed 's/^/  /'
    import -window root "$out/wedge-$wedges.png" 2>/dev/null && echo "screen: wedge-$wedges.png"
    local f
    f=$(xdotool getwindowfocus 2>/dev/null)
    echo "X focus: $f $(xdotool getwindowname "$f" 2>/dev/null)"
    [ -f "$out/active" ] && echo "program's focus report: $(cat "$out/active")"
    echo "interface thread:"
    local ex=(-ex 'thread apply 1 bt') c more
    IFS=';' read -ra more <<<"${WEDGE_GDB:-}"
    for c in "${more[@]}"; do ex+=(-ex "$c"); done
    command -v gdb >/dev/null &&
      timeout 300 gdb -p "$pid" -batch "${ex[@]}" 2>/dev/null | grep -E '^(#|\$[0-9]+ = )' | sed 's/^/  /'
  } >>"$out/wedges.txt"
  log "start $starts wedged after key $typed (wedges.txt)"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# Refocuses the program when the X focus left all of its windows (a window manager that gives
# it to nothing once a window closes); a window of the program that holds it is left alone.
keep_focus() {
  local f p
  f=$(xdotool getwindowfocus 2>/dev/null)
  p=$(xdotool getwindowpid "$f" 2>/dev/null)
  [ "$p" = "$pid" ] && return
  refocused=$((refocused + 1))
  xdotool windowfocus --sync "$( (others; target) | head -1)" 2>/dev/null || true
}

what="seed $seed, $keys keys"
[ -z "$plan" ] || what="the keys of $plan"
log "$what at $rate a second, $wm_name, $mode start${starve:+, starved on core $starve}, program $program"
delay=$((1000 / rate))
typed=0 next_check=$check_every status=0 began=$SECONDS
start_program || { log "the program showed no window"; exit 3; }

# Takes the status of the program that ended and records what ended it; false when that stops
# the storm.
taken() {
  local status why
  [ -n "$pid" ] || return 0
  wait "$pid"; status=$?
  pid=
  why=$(ending "$status")
  if [ -n "$why" ]; then
    reported "$why" || return 1
  else
    log "start $starts ended cleanly after key $typed"
  fi
}
# The program ended: it starts again unless that stops the storm.
ended() {
  taken || return 1
  start_program || { log "the program showed no window after start $starts"; return 1; }
}

# Sends the keys gathered in $chunk (several groups), once the program runs.
send_chunk() {
  [ -n "$chunk" ] || return 0
  if ! running; then
    ended || return 1
  fi
  keep_focus
  echo "$(date +%T) $typed $starts$chunk" >>"$out/sent.txt"
  # shellcheck disable=SC2086 # the chunk is many keys
  timeout "$limit" xdotool key --delay "$delay" $chunk 2>/dev/null
  read -ra parts <<<"$chunk"
  typed=$((typed + ${#parts[@]}))
  chunk=
  if [ $typed -ge $next_check ]; then
    next_check=$((typed + check_every))
    if running && ! answers; then
      running && record_wedge
      [ $stop_on_wedge -eq 1 ] && { status=2; return 1; }
    fi
  fi
  return 0
}

# Half a second of keys goes in one call of xdotool, whole groups only.
per_chunk=$(( rate / 2 > 0 ? rate / 2 : 1 ))
chunk='' gathered=0
while IFS= read -r group; do
  chunk="$chunk $group"
  read -ra parts <<<"$group"
  gathered=$((gathered + ${#parts[@]}))
  [ $gathered -ge $per_chunk ] || continue
  gathered=0
  send_chunk || { [ $status -eq 0 ] && status=1; break; }
done <"$out/plan.txt"
if [ $status -eq 0 ]; then
  send_chunk || status=1
fi

if [ $status -eq 0 ] && running && ! answers; then
  running && record_wedge
fi
if [ $status -eq 0 ] && running; then
  # A last end as a user makes it, Alt+X; a program held by a question is killed.
  close_others
  xdotool windowfocus --sync "$(target)" 2>/dev/null
  xdotool key alt+x 2>/dev/null
  if ! within_limit eval '! running'; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    log "the last start did not end on Alt+X: killed"
  fi
fi
if [ $status -eq 0 ] && [ -n "$pid" ]; then
  taken || status=1
fi
pid=
[ $status -eq 0 ] && [ $reports -gt $known_reports ] && status=1
[ $status -eq 0 ] && [ $wedges -gt 0 ] && status=2
elapsed=$((SECONDS - began))
log "done: $typed keys in $elapsed s, $starts starts, $reports reports ($known_reports known), $wedges wedges, focus given back $refocused times; status $status"
exit $status
