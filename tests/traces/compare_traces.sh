#!/usr/bin/env bash
# Holds the wire traces (and the output and exit status) of every mpman command and of the
# plug-in's four jobs of two builds against each other: a change that means to keep what goes
# over the wire proves it here. Exit 0 when every file is byte-identical.
#   bash tests/traces/compare_traces.sh OLD_BUILD_DIR NEW_BUILD_DIR [--traces-only]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: compare_traces.sh OLD_BUILD NEW_BUILD [--traces-only]}
new=${2:?usage: compare_traces.sh OLD_BUILD NEW_BUILD [--traces-only]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/record_traces.sh" "$old" "$work/old"
bash "$here/record_traces.sh" "$new" "$work/new"
if [ "${3:-}" = "--traces-only" ]; then
  find "$work/old" "$work/new" -type f ! -name '*.trace' -delete
fi
count=$(find "$work/old" -name '*.trace' | wc -l)
if diff -r "$work/old" "$work/new"; then
  echo "identical: $count traces"
else
  exit 1
fi
