#!/bin/sh
# Runs the minimal host on a fresh simulated player in FOLDER and checks what it did: the
# file stored, listed and copied back whole, and the missing file told by its kind.
#   sh run_minimal_host.sh MINIMAL_HOST FOLDER
set -eu
host=$1
dir=$2
mkdir -p "$dir"
rm -f "$dir/player.img" "$dir/out.mp3"
head -c 30000 /dev/urandom >"$dir/in.mp3"
out=$("$host" "$dir/player.img" "$dir/in.mp3" "$dir/out.mp3")
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -qx '1 a.mp3 30000 bytes'
printf '%s\n' "$out" | grep -qx 'upload: pc-file-unreadable: .*: fix the PC file, the name or the row'
cmp "$dir/in.mp3" "$dir/out.mp3"
