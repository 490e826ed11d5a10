#!/usr/bin/env bash
# The simulator's speed against an earlier build, in paired runs on this machine: the two
# benchmark programs run one after the other, alternating which goes first, PAIRS times, each
# on the same single core, and each run's best of its 5 repetitions is taken per path. Prints
# per path the median and the range over the pairs, in million register accesses a second.
#
#   bash scripts/sim-paired.sh BASE/mpman_bench HEAD/mpman_bench [PAIRS] [CORE]
#
# A base build: git archive COMMIT | tar -x -C DIR; cmake --preset release in DIR, then
# cmake --build --preset release --target mpman_bench.
set -euo pipefail
base=$1 head=$2 pairs=${3:-5} core=${4:-0}
filter='simulator/(bare_host/write_block|bare_host/read_block|TxBlockRaw|RxBlockRaw)/'
out=$(mktemp -d)
run() {  # BINARY NAME INDEX
  taskset -c "$core" "$1" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_out="$out/$2.$3.json" --benchmark_out_format=json >/dev/null 2>&1
}
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then run "$base" base "$i"; run "$head" head "$i"
  else run "$head" head "$i"; run "$base" base "$i"; fi
done
python3 - "$out" "$pairs" <<'PY'
import json, sys, statistics
out, pairs = sys.argv[1], int(sys.argv[2])
paths = ["simulator/bare_host/write_block", "simulator/bare_host/read_block",
         "simulator/TxBlockRaw", "simulator/RxBlockRaw"]
def best(side, i):
    runs = json.load(open(f"{out}/{side}.{i}.json"))["benchmarks"]
    return {p: max(b["accesses_per_s"] for b in runs
                   if b["run_name"].startswith(p + "/") and b.get("run_type") == "iteration") / 1e6
            for p in paths}
res = {s: [best(s, i) for i in range(1, pairs + 1)] for s in ("base", "head")}
print("| path | base median (range) | head median (range) | head / base, median of pairs |")
print("|---|---|---|---|")
for p in paths:
    b = [r[p] for r in res["base"]]; h = [r[p] for r in res["head"]]
    ratio = statistics.median(hh / bb for hh, bb in zip(h, b))
    print(f"| {p} | {statistics.median(b):.0f} ({min(b):.0f}-{max(b):.0f}) M/s "
          f"| {statistics.median(h):.0f} ({min(h):.0f}-{max(h):.0f}) M/s | {ratio:.3f} |")
PY
rm -rf "$out"
