#!/usr/bin/env bash
# Builds the benchmarks in the release preset, runs them and prints the table of figures,
# each beside its goal. Instructions per register access are counted under callgrind (the
# machine's hardware counters are not used: virtual machines often have none); the plug-in's
# own upload is counted under Wine from the windows preset. Exit status 1 when an access
# count or an allocation count misses its goal.
#
#   bash scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=access]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh cli test windows bench
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset release >/dev/null
cmake --build --preset release --target mpman_bench mpman_overhead_probe -j "$jobs"

bench=build/release/bench
flags=()
if command -v valgrind >/dev/null; then
  # Two runs of the probe that differ only in the number of blocks: the difference of their
  # instruction totals over the difference of their accesses is the cost of one access,
  # without the program's start and end. The null port's own instructions are taken out for
  # the library's share.
  probe() {  # BLOCKS -> "instructions port-instructions accesses"
    local out accesses total port
    out=$(mktemp)
    accesses=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$bench/mpman_overhead_probe" "$1" 2>/dev/null)
    total=$(sed -n 's/^totals: *//p' "$out")
    port=$(callgrind_annotate "$out" 2>/dev/null | grep 'NullPort::\(In\|Out\)' |
      awk '{ gsub(",", "", $1); sum += $1 } END { print sum + 0 }')
    rm -f "$out"
    echo "$total $port $accesses"
  }
  read -r i1 p1 a1 < <(probe 20)
  read -r i2 p2 a2 < <(probe 220)
  flags+=("--instructions-per-access=$(awk -v a="$i1" -v b="$i2" -v x="$a1" -v y="$a2" 'BEGIN { printf "%.2f", (b - a) / (y - x) }')")
  flags+=("--library-instructions-per-access=$(awk -v a="$((i1 - p1))" -v b="$((i2 - p2))" -v x="$a1" -v y="$a2" 'BEGIN { printf "%.2f", (b - a) / (y - x) }')")
fi

# The plug-in's upload of a 1 MB file through its real-port path, under Wine: the harness of
# tests/win loads mpman.dll, which loads the test inpout32.dll, whose Inp32 and Out32 drive
# the simulator and count the calls. Their sum stands in the table beside the core's count.
plugin_upload() {  # -> "accesses bytes", or nothing when the plug-in could not be run
  local win=$PWD/build/windows work line
  cmake --preset windows >/dev/null &&
    cmake --build --preset windows -j "$jobs" >/dev/null ||
    return 0
  work=$(mktemp -d)
  head -c 1048576 /dev/urandom >"$work/album.mp3"
  cat >"$work/run.sh" <<SCRIPT
export WINEPREFIX=$win/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "\$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
printf '[Vornex]\r\nRIOport=888\r\n' >"\$WINEPREFIX/drive_c/windows/VORNEX.INI"
TEST_INPOUT32_SIM="Z:$work/player.img" TEST_INPOUT32_BASE=888 \\
  wine "$win/tests/win/vornex_host.exe" --dll "Z:$win/plugin/mpman.dll" --mode 0 \\
  --file "Z:$work/album.mp3" --inpout-dir "Z:$win/tests/win/inpout" | tr -d '\r'
wineserver -k 2>/dev/null || true
SCRIPT
  xvfb-run -a bash "$work/run.sh" >"$work/out.txt" 2>&1 || true
  if grep -qx 'result 1' "$work/out.txt" &&
    line=$(grep -x 'inpout in=[0-9]* out=[0-9]* violations=0' "$work/out.txt"); then
    echo "$line" | awk '{ split($2, i, "="); split($3, o, "="); print i[2] + o[2], 1048576 }'
  fi
  rm -rf "$work"
}
if command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  read -r plugin_accesses plugin_bytes < <(plugin_upload) || true
  if [ -n "${plugin_accesses:-}" ]; then
    flags+=("--dll-upload-accesses=$plugin_accesses" "--dll-upload-bytes=$plugin_bytes")
  else
    echo "the plug-in's upload could not be run under Wine; its row stays empty" >&2
  fi
fi

echo "load average before: $(cut -d" " -f1-3 /proc/loadavg)"
status=0
"$bench/mpman_bench" "${flags[@]}" "$@" || status=$?
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
exit $status
