#!/usr/bin/env bash
# Builds the benchmarks in the release preset, runs them and prints the table of figures,
# each beside its goal. Instructions per register access are counted under callgrind (the
# machine's hardware counters are not used: virtual machines often have none). Exit status 1
# when an access count or an allocation count misses its goal.
#
#   bash scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=access]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench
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

echo "load average before: $(cut -d" " -f1-3 /proc/loadavg)"
status=0
"$bench/mpman_bench" "${flags[@]}" "$@" || status=$?
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
exit $status
