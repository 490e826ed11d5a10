#!/usr/bin/env bash
# Runs check-includes.sh on a small tree with one include of each kind, and checks that it
# reports exactly the ones that break a rule and passes once they are gone.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-includes.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file, include, the reason expected ("" when the include is allowed)
cases=(
  "device/a.cpp|base/progress.h|"
  "device/b.cpp|link/port_io.h|"
  "device/b2.cpp|link/protocol.h|device/ may take from link/ only link/port_io.h link/port_link.h link/link_status.h link/link_operations.h"
  "device/b3.cpp|link/port_link.h|"
  "device/b4.cpp|link/link_operations.h|"
  "link/c.cpp|device/mpman_device.h|device/ lies above link/"
  "link/d.cpp|device/errors.h|device/ lies above link/"
  "link/e.cpp|ui/progress_window.h|ui/ lies above link/"
  "transfer/f.cpp|entry/modes.h|entry/ lies above transfer/"
  "ui/g.cpp|transfer/path.h|"
  "ui/g2.cpp|player/player_session.h|"
  "player/g3.cpp|transfer/file_transfer.h|"
  "player/g4.cpp|ui/progress_window.h|ui/ lies above player/"
  "transfer/g5.cpp|player/player_session.h|player/ lies above transfer/"
  "ui/h.cpp|ui/console/console_ui.h|ui/console/ is included only by the host library, hosts and programs"
  "entry/i.cpp|link/backends/ieee1284_port.h|link/backends/ is included only by the host library, hosts and programs"
  "entry/j.cpp|sim/sim_player.h|sim/ is included only by the host library, hosts and programs"
  "sim/k.cpp|link/port_io.h|"
  "sim/l.cpp|base/clock.h|"
  "sim/m.cpp|device/mpman_device.h|sim/ may include only base/ link/port_io.h"
  "ui/console/n.cpp|ui/console/progress_line.h|"
  "ui/console/o.cpp|entry/settings.h|entry/ lies above ui/console/"
  "cli/p.cpp|link/backends/ieee1284_port.h|"
  "tests/q.cpp|sim/sim_player.h|"
  "base/r.h|device/mpman_device.h|device/ lies above base/"
  "entry/s.cpp|cli/session.h|cli/ lies above entry/"
  "entry/t.cpp|nowhere/x.h|no folder of the table holds it"
  "entry/u.cpp|player/mode_access.h|"
  "ui/u2.cpp|player/mode_access.h|"
  "cli/u3.cpp|player/mode_access.h|player/mode_access.h is included only by entry/ ui/ tests/"
  "cli/v.cpp|host/port_provider.h|"
  "host/v2.cpp|sim/sim_player.h|"
  "host/v3.cpp|cli/session.h|cli/ lies above host/"
  "web/w.cpp|cli/session.h|a host may not include another host (cli/)"
  "cli/w2.cpp|web/serve_command.h|a host may not include another host (web/)"
  "plugin/w3.cpp|cli/run.h|a host may not include another host (cli/)"
  "web/w4.cpp|player/player_session.h|"
  "settings/y.cpp|base/text_buffer.h|"
  "settings/y2.cpp|link/port_io.h|settings/ may include only base/"
  "entry/y3.cpp|settings/settings_source.h|"
  "host/y4.cpp|settings/settings_lines.h|"
  "host/y6.cpp|entry/host_services.h|host/ may not include entry/"
  "host/y7.cpp|ui/progress_window.h|"
  "cli/y5.cpp|settings/settings_keys.h|cli/ may include only base/ player/ host/ link/backends/ sim/ ui/console/"
  "web/w5.cpp|device/layout.h|web/ may include only base/ player/ host/ link/backends/ sim/ ui/console/"
  "web/w5b.cpp|link/port_io.h|web/ may include only base/ player/ host/ link/backends/ sim/ ui/console/"
  "web/w5c.cpp|ui/console/interrupt.h|"
  "cli/w5d.cpp|device/errors.h|cli/ may include only base/ player/ host/ link/backends/ sim/ ui/console/"
  "cli/w5e.cpp|entry/settings.h|cli/ may include only base/ player/ host/ link/backends/ sim/ ui/console/"
  "cli/w5f.cpp|sim/sim_player.h|"
  "entry/w6.cpp|host/layered_settings.h|host/ lies above entry/"
  "app/x.cpp|web/serve_command.h|"
  "app/x2.cpp|cli/run.h|"
)

expected=()
for c in "${cases[@]}"; do
  IFS='|' read -r file header why <<<"$c"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <cstdint>\n#include "beside.h"\n#include "%s"\n' "$header" >"$tree/$file"
  [ -n "$why" ] && expected+=("$file:3: includes \"$header\": $why")
done

failed=0
if output=$(bash "$check" "$tree"); then
  echo "FAIL: the check passed a tree with upward includes"
  failed=1
fi
reported=$(grep -v '^check-includes:' <<<"$output" | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$reported" != "$wanted" ]; then
  echo "FAIL: reports differ"
  diff <(echo "$wanted") <(echo "$reported") || true
  failed=1
fi

# Without the offending files the same tree passes.
for c in "${cases[@]}"; do
  IFS='|' read -r file header why <<<"$c"
  [ -n "$why" ] && rm "$tree/$file"
done
if ! output=$(bash "$check" "$tree"); then
  echo "FAIL: the check rejected a tree whose includes all point down"
  echo "$output"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "check-includes-test: every rule reported, nothing else"
exit "$failed"
