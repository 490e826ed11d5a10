#!/usr/bin/env bash
# The long robustness runs, on the optimised build (preset release):
#   the single-fault sweep (every command of the fixed job, once and from N on),
#   the power cuts (spread over an upload, a delete and a format, and over block 0's write),
#   the repair sweep (power cuts at 4 points in every block write of nine jobs, each state
#   checked and repaired; then again with files of exact multiples of the block size),
#   the seeded fault soak, 10,000 runs split over several processes.
#
#   bash scripts/robustness.sh                 all four, the soak with 10000 runs in 4 processes
#   bash scripts/robustness.sh --runs N --procs P --first-seed S
#
# Prints each program's figures, then the soak's counts added up; exits 1 when any run
# broke its invariant.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10000
procs=4
first=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --procs) procs="$2"; shift 2 ;;
    --first-seed) first="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "robustness.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh cli test
cmake --preset release >/dev/null
cmake --build --preset release -j 8 --target mpman_robustness_driver
driver=build/release/tests/robustness/mpman_robustness

status=0
"$driver" sweep | tail -n 5 || status=1
"$driver" cuts || status=1
"$driver" repair-cuts --points 4 || status=1
"$driver" repair-cuts --points 4 --exact || status=1

logs=$(mktemp -d)
per=$(( (runs + procs - 1) / procs ))
pids=()
for ((p = 0; p < procs; p++)); do
  start=$(( first + p * per ))
  count=$(( runs - p * per < per ? runs - p * per : per ))
  [ "$count" -gt 0 ] || break
  "$driver" soak --runs "$count" --first-seed "$start" >"$logs/soak-$p.txt" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
grep -h "^  seed " "$logs"/soak-*.txt || true
grep -h '^soak-counts' "$logs"/soak-*.txt | awk -v first="$first" -v runs="$runs" '
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); sum[kv[1]] += kv[2] } }
  END {
    printf "soak: %d runs (seeds %d to %d), %d steps\n", sum["runs"], first, first + runs - 1, sum["steps"]
    printf "  faults injected                  %9d  (%d flipped reads, %d wrong writes, %d unanswered commands, %d power cuts)\n", sum["faults"], sum["flipped"], sum["wrong"], sum["unanswered"], sum["cuts"]
    printf "  retries that recovered           %9d  (%d operations ran out of attempts)\n", sum["recovered"], sum["gaveup"]
    printf "  steps that succeeded             %9d\n", sum["succeeded"]
    printf "  steps failed cleanly             %9d  (a system message, the directory as before)\n", sum["clean"]
    printf "  failed in block 0s write         %9d  (a system message, the new directory stored)\n", sum["mapwritten"]
    printf "  block 0 left torn or wrong       %9d  (a system message in block 0s write, no row downloads wrong bytes)\n", sum["mapdamaged"]
    printf "  deletes that left a damaged list %9d  (a system message, no row downloads wrong bytes)\n", sum["damaged"]
    printf "  downloads cut short              %9d\n", sum["partial"]
    printf "  corruptions                      %9d\n", sum["corruptions"]
  }'
rm -rf "$logs"
exit "$status"
