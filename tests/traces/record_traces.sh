#!/usr/bin/env bash
# Records the wire trace of every mpman command and of the plug-in's four jobs on simulated
# players into OUT, one file per case, with the test clock so that two runs of one build give
# the same bytes. compare_traces.sh holds two such folders against each other.
#   bash tests/traces/record_traces.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:?usage: record_traces.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: record_traces.sh BUILD_DIR OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
mpman=$build/cli/mpman
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export MPMAN_TEST_CLOCK=1 HOME=$work

head -c 50000 /dev/zero | tr '\0' 'a' >a.mp3
printf 'notes\n' >b.txt
head -c 20000 /dev/zero | tr '\0' 'c' >c.mp3
mkdir -p got rec
printf "[Vornex]\n" >none.ini

# run NAME ARGS...: one command on the image p.img, its trace and its exit status kept.
run() {
  local name=$1
  shift
  local rc=0
  "$mpman" --config "$work/none.ini" --trace "$out/$name.trace" --port "sim:$work/p.img" "$@" \
    >"$out/$name.stdout" 2>"$out/$name.stderr" </dev/null || rc=$?
  echo "$rc" >"$out/$name.rc"
  # The rates the progress lines show follow the machine's speed, the folder is made anew.
  sed -E -i -e 's| \([0-9.]+ [kMG]?B/s\)||' -e "s|$work|WORK|g" "$out/$name.stderr" "$out/$name.stdout"
}

run put put a.mp3 b.txt c.mp3
run ls ls
run ls-json ls --json
run get get 1 3 -o got
run get-all get --all -o got --no-clobber
run order order 3 1
run mv mv 3 renamed.txt
run check check
run check-json check --json
run map map
run map-svg map --svg "$work/m.svg"
run recover-deleted recover --deleted -o rec
run rm rm 2
run recover-all recover --all -o rec
run init init --yes
run put-again put a.mp3 c.mp3
run check-repair check --repair
# A directory write that fails: the order's second block write is cut.
run put-cut put a.mp3 b.txt c.mp3
"$mpman" --config "$work/none.ini" --port "sim:$work/p.img,wcut=4" order 2 3 1 >/dev/null 2>&1 || true
run put-unsound put b.txt
run check-unsound check
run check-repair-dry check --repair --dry-run
run recover-unsound recover --all -o rec
run rm-unsound rm 1

# The plug-in's jobs.
"$build/tests/traces/plugin_job_traces" "$out/plugin" >"$out/plugin.stdout"
rm -rf "$out/plugin/files" "$out/plugin/downloads" "$out/plugin/VORNEX.INI" "$out/plugin/player.img"
