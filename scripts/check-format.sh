#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the project is not in the style of its
# .clang-format: one style, so that a diff shows only what changed.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f: not in the project's clang-format style (clang-format -i $f)"
    bad=1
  fi
done
exit "$bad"
