#!/usr/bin/env bash
# The main job on a simulated player, from a fresh machine: installs the packages mpman needs
# (no more), builds mpman alone (preset cli), stores two files on a new simulated 32 MB
# player, lists it and copies a file back to show it intact. The player and the files stay in
# the folder it names, with the next commands to try.
#
#   bash scripts/demo.sh [FOLDER]      the folder to use (default: a new one under TMPDIR)
#   bash scripts/demo.sh --packages    the Debian packages it would install, one a line
#
# MPMAN_DEMO_PROGRAM=PATH runs that mpman instead, with nothing installed or built (the test of
# this script does).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source=$PWD
deps=(cli)

if [ "${1:-}" = --packages ]; then
  exec bash scripts/install-deps.sh --list "${deps[@]}"
fi
case "${1:-}" in -*)
  echo "demo.sh: unknown option '$1' (bash scripts/demo.sh [FOLDER] | --packages)" >&2
  exit 2
  ;;
esac

mpman=${MPMAN_DEMO_PROGRAM:-}
case "$mpman" in "" | /*) ;; *) mpman=$caller/$mpman ;; esac
if [ -z "$mpman" ]; then
  bash scripts/install-deps.sh "${deps[@]}"
  echo "building mpman (cmake --preset cli, then --target mpman; the log goes to build/demo-build.log)"
  mkdir -p build
  if ! { cmake --preset cli && cmake --build --preset cli --target mpman -j "$(nproc 2>/dev/null || echo 2)"; } \
    >build/demo-build.log 2>&1; then
    tail -n 30 build/demo-build.log >&2
    echo "demo.sh: the build failed; the whole log is in build/demo-build.log" >&2
    exit 1
  fi
  mpman=$source/build/cli/cli/mpman
  [ -x "$mpman" ] || {
    echo "demo.sh: the build made no $mpman; see build/demo-build.log" >&2
    exit 1
  }
fi

if [ -n "${1:-}" ]; then
  work=$1
  case "$work" in /*) ;; *) work=$caller/$work ;; esac
  if [ -e "$work/player.img" ]; then
    echo "demo.sh: $work already holds a player.img; give a folder without one" >&2
    exit 1
  fi
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mpman-demo.XXXXXX")
fi
work=$(cd "$work" && pwd)
cd "$work"
head -c 300000 /dev/urandom >sample.mp3
printf 'made by the demo of mpman\n' >notes.txt
mkdir -p back

# Each command as a user types it (mpman for the program's path), then its output.
run() {
  echo "\$ mpman $*"
  "$mpman" "$@"
}
run --port sim:player.img put sample.mp3 notes.txt
run --port sim:player.img ls
run --port sim:player.img get 1 -o back
echo "\$ cmp sample.mp3 back/sample.mp3"
cmp sample.mp3 back/sample.mp3
echo "the copy is the same as the file: sample.mp3 went to the player and back intact"

cat <<EOF

The simulated player (player.img) and the files are in $work. Next, try:

  cd $work
  alias mpman=$mpman
  mpman --port sim:player.img map                  # the memory, one cell per block
  mpman --port sim:player.img check                # every inconsistency of the directory
  mpman --port sim:player.img mv 2 readme.txt      # rename row 2
  mpman --port sim:player.img serve --open         # the same player in a web page
  man -l $source/cli/mpman.1   # the manual

To install mpman: README.md, "Install". The folder is yours to delete: rm -r $work
EOF
