#!/usr/bin/env bash
# The main job against the simulated player: builds mpman, feeds a sample file into a fresh
# simulated 32 MB player, lists the player, and copies the file back to show it intact.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target mpman -j "$(nproc 2>/dev/null || echo 2)"

mpman=$PWD/build/release/cli/mpman
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 300000 /dev/urandom >sample.mp3
mkdir back

set -x
"$mpman" --port sim:player.img put sample.mp3
"$mpman" --port sim:player.img ls
"$mpman" --port sim:player.img get 1 -o back
cmp sample.mp3 back/sample.mp3
