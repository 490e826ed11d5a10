#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan, UBSan), makes their seed corpus with
# the simulator, and runs them.
#
#   bash scripts/fuzz.sh                            each target for 15 seconds (as ctest does)
#   bash scripts/fuzz.sh --runs 10000000 --jobs 4   10 million executions per target, split
#                                                   over 4 processes, one target after another
#   bash scripts/fuzz.sh --runs N --jobs J image    only the targets named
#   bash scripts/fuzz.sh --runs N --time S image    stops each target after S seconds too
#
# Targets: image, settings, paths, sim_options, check, memory_map, recovery, and mpman's
# parsers cli_args, row_list, port_argument, settings_warnings (seeded from fuzz/seeds/).
# The corpus grows in build/fuzz/fuzz/corpus/; logs, and any crashing input, go to
# build/fuzz/fuzz/logs/TARGET/. Prints the executions per target and the crashes found;
# exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=0
jobs=1
time=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --time) time="$2"; shift 2 ;;
    image|settings|paths|sim_options|check|memory_map|recovery) targets+=("$1"); shift ;;
    cli_args|row_list|port_argument|settings_warnings) targets+=("$1"); shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "fuzz.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || targets=(image settings paths sim_options check memory_map recovery
  cli_args row_list port_argument settings_warnings)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 8
out=build/fuzz/fuzz
# The targets write PC files for every input; a memory file system keeps that cheap.
[ -d /dev/shm ] && export TMPDIR=/dev/shm
"$out/fuzz_make_seeds" "$PWD/$out/seeds"

failed=0
for t in "${targets[@]}"; do
  logs="$out/logs/$t"
  rm -rf "$logs"
  mkdir -p "$logs" "$out/corpus/$t"
  common=(-timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$PWD/$logs/")
  seeds="$PWD/$out/seeds/$t"
  case "$t" in
    # The command line's targets print help and usage texts; libFuzzer keeps its own output.
    cli_args|row_list|port_argument|settings_warnings)
      seeds="$PWD/fuzz/seeds/$t"; common+=(-close_fd_mask=3) ;;
  esac
  start=$(date +%s)
  if [ "$runs" -eq 0 ]; then
    "$out/fuzz_$t" "${common[@]}" -seed=1 -max_total_time=15 "$out/corpus/$t" "$seeds" \
      >"$logs/fuzz-0.log" 2>&1 || true
  else
    # Each process draws its own seed, so that they do not repeat each other's inputs.
    per=$(( (runs + jobs - 1) / jobs ))
    limit=()
    [ "$time" -eq 0 ] || limit=(-max_total_time="$time")
    (cd "$logs" && "$PWD/../../fuzz_$t" "${common[@]}" "${limit[@]}" -runs="$per" -jobs="$jobs" \
      -workers="$jobs" "$PWD/../../corpus/$t" "$seeds" >/dev/null 2>&1) || true
  fi
  done_runs=$(grep -ho 'Done [0-9]* runs' "$logs"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
  crashes=$(find "$logs" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  # The coverage each process reached: its last status line's edges (cov) and features (ft).
  reach=$(for log in "$logs"/fuzz-*.log; do
      grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1
    done | awk '{ if ($2 > c) c = $2; if ($4 > f) f = $4 } END { print "cov " c + 0 ", ft " f + 0 }')
  echo "fuzz $t: $done_runs executions in $(( $(date +%s) - start )) s, $reach, $crashes crashing inputs"
  if [ "$crashes" -gt 0 ] || ! grep -q 'Done [0-9]* runs' "$logs"/fuzz-*.log; then
    failed=1
    find "$logs" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*'
  fi
done
exit "$failed"
