#!/usr/bin/env bash
# Remakes docs/screenshot.png, the README's picture: the viewer's window showing its sample
# pictures on a virtual display (Xvfb, 1024 x 768) from a fresh private home, photographed once
# the first picture is on screen, cropped to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target plinder makesamples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build/bin/makesamples "$work/samples"
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/home/run" PROGRAM="$PWD/build/bin/plinder" SAMPLES="$work/samples"
export SHOT="$work/shot.png" OUT_PNG="$PWD/docs/screenshot.png"
unset QT_QPA_PLATFORM
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
set -eu
# Started without a path the program shows its main window (a start on a path goes to full
# screen); a second start hands it the samples.
"$PROGRAM" >"$HOME/program.log" 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
timeout 30 xdotool search --sync --onlyvisible --name "^Korvahlen Plinder" >/dev/null ||
  { echo "the window did not show" >&2; cat "$HOME/program.log" >&2; exit 1; }
timeout 30 "$PROGRAM" "$SAMPLES"
# The window once its caption names the first sample (30 s at the most).
win=$(timeout 30 xdotool search --sync --onlyvisible --name "^01-gradient" | head -1)
[ -n "$win" ] || { echo "the window did not show the first picture" >&2; cat "$HOME/program.log" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"
# The picture is drawn after the caption changes, and drawn again smoothly a moment later:
# shoot until three shots in a row are alike.
last= same=0
for i in $(seq 1 300); do
  import -window root "$SHOT"
  now=$(convert "$SHOT" rgb:- | md5sum)
  if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
  last=$now
  [ $same -ge 2 ] && break
done
convert "$SHOT" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip "$OUT_PNG"
'
echo "wrote docs/screenshot.png"
