#!/usr/bin/env bash
# The test of the manual page cli/mpman.1 against the program: its version is the program's,
# it has the sections of a reference, and it names every option that a command's --help lists.
#
#   bash scripts/manual-test.sh MPMAN
set -euo pipefail
mpman=${1:?the mpman the manual describes}
page="$(dirname "$0")/../cli/mpman.1"
failed=0
fail() {
  echo "manual-test: $*" >&2
  failed=1
}

version=$("$mpman" --version)
th=$(grep -m1 '^\.TH ' "$page")
grep -qF "\"$version\"" <<<"$th" || fail "the page's .TH ($th) does not carry '$version'"

for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "SIMULATED PLAYER" "EXIT STATUS" \
  ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "no section $section"
done
for variable in NO_COLOR XDG_CONFIG_HOME TMPDIR; do
  sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page" | grep -q "^\.B $variable$" ||
    fail "ENVIRONMENT does not describe $variable"
done

commands=$("$mpman" --help 2>&1 | sed -n 's/^  \([a-z]\+\)  .*/\1/p')
[ -n "$commands" ] || fail "mpman --help lists no command"
for command in "" $commands; do
  # shellcheck disable=SC2086  # no command: mpman's own options
  for option in $("$mpman" $command --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$page" ||
      fail "${command:-mpman}'s option $option is not in the page"
  done
done
[ "$failed" -eq 0 ] && echo "manual-test: $version, every section, every option of $(wc -w <<<"$commands") commands"
exit "$failed"
