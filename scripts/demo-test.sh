#!/usr/bin/env bash
# The test of scripts/demo.sh: it would install the command line's packages and nothing of the
# plug-in's, the fuzz targets' or the browser tests' (no Wine, MinGW, Chromium, clang); run
# with a built mpman, it leaves the player and the files in the folder it names, the copy
# equal to the file, and prints the next commands, each of which works there.
#
#   bash scripts/demo-test.sh MPMAN
set -euo pipefail
mpman=${1:?the mpman to run the demo with}
mpman=$(cd "$(dirname "$mpman")" && pwd)/$(basename "$mpman")
cd "$(dirname "$0")/.."
fail() {
  echo "demo-test: $*" >&2
  exit 1
}

packages=$(bash scripts/demo.sh --packages)
[ -n "$packages" ] || fail "the demo names no package"
for p in $packages; do
  case "$p" in
    wine* | *mingw* | chromium* | python3-selenium | clang* | libfuzzer* | xvfb | xauth | \
      imagemagick | valgrind | fonts-wine | libgtest* | libgmock* | libbenchmark*)
      fail "the demo would install $p, which the command line does not need"
      ;;
  esac
done
# What the build of mpman cannot do without.
for needed in cmake g++ libcli11-dev libieee1284-3-dev libmicrohttpd-dev; do
  grep -qx "$needed" <<<"$packages" || fail "the demo would not install $needed: $packages"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$(MPMAN_DEMO_PROGRAM=$mpman bash scripts/demo.sh "$work/demo" 2>&1) || fail "the demo failed: $out"
for kept in player.img sample.mp3 notes.txt back/sample.mp3; do
  [ -f "$work/demo/$kept" ] || fail "the demo left no $kept in its folder: $out"
done
cmp -s "$work/demo/sample.mp3" "$work/demo/back/sample.mp3" || fail "the copy differs"
grep -qF "are in $work/demo. Next, try:" <<<"$out" || fail "the demo does not name its folder: $out"

# Each next command it prints, but the page (a server that runs until Ctrl-C), in its folder.
next=$(sed -n 's/^  mpman \([^#]*[^ #]\) *#.*$/\1/p' <<<"$out" | grep -v ' serve')
[ "$(wc -l <<<"$next")" -ge 3 ] || fail "the demo prints too few next commands: $out"
while read -r args; do
  # shellcheck disable=SC2086  # the printed words, split as a shell splits them
  (cd "$work/demo" && "$mpman" $args </dev/null >/dev/null 2>&1) || fail "next command 'mpman $args' failed"
done <<<"$next"
# A second demo into the same folder would add to that player: refused.
MPMAN_DEMO_PROGRAM=$mpman bash scripts/demo.sh "$work/demo" >/dev/null 2>&1 &&
  fail "a second demo into a folder holding a player went on"
echo "demo-test: the demo installs $(wc -l <<<"$packages") packages, none beyond the command line's; its folder and next commands work"
