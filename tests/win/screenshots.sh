#!/usr/bin/env bash
# Takes the README's two pictures of the plug-in from its real windows under Wine on a
# virtual X display: the progress window during an upload and the contents dialog with rows.
#
#   bash tests/win/screenshots.sh [OUTDIR]    (default docs/; the windows preset built first)
#
# The harness holds each window on screen (--hold-at-redraw, the script step hold=MS) and
# says where it is ("hold X Y W H"); ImageMagick's import cuts that rectangle from the screen.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$(realpath -m "${1:-docs}")

if [ -z "${SCREENSHOTS_DISPLAY_UP:-}" ]; then
  SCREENSHOTS_DISPLAY_UP=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$out"
fi

build=$root/build/windows
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

printf '[Vornex]\r\nRIOdevice=sim:Z:%s\r\n' "$work/player.img" >"$WINEPREFIX/drive_c/windows/VORNEX.INI"
head -c 3000000 /dev/urandom >"$work/Intro - Morning Light.mp3"
head -c 1500000 /dev/urandom >"$work/Second Song.mp3"
printf 'track list\n' >"$work/notes.txt"

# Runs the harness in the background and, once it holds a window, takes that window.
shoot() {
  local picture=$1
  shift
  # Straight into the file, not through a pipe that would hold the lines back.
  # In a Wine desktop of its own at the screen's corner, where Wine draws the captions and
  # frames itself (there is no window manager to do it).
  wine explorer /desktop=shots,800x600 "$build/tests/win/vornex_host.exe" \
    --dll "Z:$build/plugin/mpman.dll" "$@" >"$work/out.txt" &
  local harness=$! line=""
  for _ in $(seq 1 600); do
    line=$(grep -m1 '^hold ' "$work/out.txt" | tr -d '\r' || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || { cat "$work/out.txt"; echo "screenshots: no window held" >&2; exit 1; }
  read -r _ x y w h <<<"$line"
  sleep 1  # let the window finish painting
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$picture"
  wait "$harness"
  echo "screenshots: $out/$picture (${w}x${h})"
}

# The progress window in the second file, at 40 %: its bar started again with the file.
shoot plugin-progress.png --mode 0 --file "Z:$work/Intro - Morning Light.mp3" \
  --file "Z:$work/Second Song.mp3" --file "Z:$work/notes.txt" --hold-at-redraw 139 --hold-ms 3000
shoot plugin-contents.png --mode 1 --script "select=1;hold=3000"
