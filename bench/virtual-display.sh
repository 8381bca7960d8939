# Sourced by the window benchmarks: one Xvfb screen of 1920 x 1080 with matchbox-window-manager
# (no title bars, no cursor) on it. Needs $WORK; sets DISPLAY, XVFB_PID and WM_PID. Its exit trap
# stops them and removes $WORK, also after a step that failed.
XVFB_PID=
WM_PID=
stop_display() {
  if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null || true; wait "$WM_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap stop_display EXIT
start_display() {
  exec 3<> "$WORK/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local number=
  for _ in $(seq 100); do
    number=$(head -n1 "$WORK/displayfd" 2>/dev/null || true)
    [ -n "$number" ] && break
    sleep 0.05
  done
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 2; }
  export DISPLAY=":$number"
  matchbox-window-manager -use_titlebar no -use_cursor no >"$WORK/wm.log" 2>&1 &
  WM_PID=$!
  sleep 1
}
