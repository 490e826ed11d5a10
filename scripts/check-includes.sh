#!/usr/bin/env bash
# Checks that every project include points down the layers.
#
#   bash scripts/check-includes.sh [--list] [ROOT]
#
# Reads each .h and .cpp under ROOT (default: the repository), takes its quoted includes
# with a folder ("device/errors.h"), and fails, naming file, line and rule, when one of them
# points upward or into a folder that the includer may not see. --list also prints every
# file's project includes. Exit status: 0 when all is well, 1 when an include breaks a rule.
#
# The rules, by the folder table below (a file belongs to the longest folder that holds it):
#   - a layer includes its own folder and layers of the same or a lower rank;
#   - platform folders and sim/ are included only by the host library, hosts and programs, and
#     by files of their own folder;
#   - the host library (host/) includes every layer but entry/ (a "never" entry), every platform
#     folder and the simulator, but no host;
#   - a host (cli/, web/, plugin/) includes every layer, platform folder and the simulator, and
#     the host library, but never another host (cli/ and web/ are narrowed by "only" entries);
#   - programs (the program mpman in app/, tests, benchmarks, fuzz targets, examples) include
#     anything;
#   - a narrow edge lists the only headers one folder may take from another;
#   - an "only" entry lists everything a folder may include besides itself;
#   - a "never" entry lists folders that one folder may not include, whatever else it may;
#   - a "private" header is included only by the folders it lists (and its own).
set -euo pipefail

# --- The folder table: folder, rank, kind (layer, platform, sim, hostlib, host, program). New
# folders go here.
folders=(
  "base           0 layer"
  "link           1 layer"
  "link/backends  1 platform"
  "settings       1 layer"
  "device         2 layer"
  "transfer       3 layer"
  "player         4 layer"
  "ui             5 layer"
  "ui/console     5 platform"
  "ui/win32       5 platform"
  "entry          6 layer"
  "sim            1 sim"
  "host           7 hostlib"
  "cli            8 host"
  "web            8 host"
  "plugin         8 host"
  "app            9 program"
  "bench          9 program"
  "fuzz           9 program"
  "tests          9 program"
  "examples       9 program"
)

# The link lies beneath the record and sees nothing of it. device/ sees of link/ the port seam,
# the link object, its operations and their status, but not the wire's values and strobes
# (the wire is the link's alone).
narrow=(
  "device link/port_io.h link/port_link.h link/link_status.h link/link_operations.h"
)

# The simulator stands beside the core: it sees only base/ and the port seam. The settings
# reader sees only base/, so that the plug-in's entry/ and the host library both take it. The command line
# and mpman serve see of the core only the player session (which names the values its jobs
# give, the port seam among them), base/ and the terminal platform (ui/console/, which the
# plug-in's console tests share), beside the host library, the port backends and the
# simulator.
only=(
  "sim base/ link/port_io.h"
  "settings base/"
  "cli base/ player/ host/ link/backends/ sim/ ui/console/"
  "web base/ player/ host/ link/backends/ sim/ ui/console/"
)

# The host library stands on the core beneath the plug-in's entry point: the settings reader
# and the port seams it shares with entry/ lie beneath entry/.
never=(
  "host entry/"
)

# What the plug-in's modes take of the player session beyond its public calls: the modes
# (entry/), their dialog logic (ui/) and the tests alone.
private=(
  "player/mode_access.h entry ui tests"
)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

declare -A rank kind
for row in "${folders[@]}"; do
  read -r folder r k <<<"$row"
  rank[$folder]=$r
  kind[$folder]=$k
done

# The folder of the table that holds path (the longest match), or nothing.
folder_of() {
  local path=$1 best="" folder
  for folder in "${!rank[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  printf '%s' "$best"
}

# Why file's folder `from` may not include header (of folder `to`); empty when it may.
problem() {
  local from=$1 header=$2 to=$3 row source allowed
  [ -z "$to" ] && { printf 'no folder of the table holds it'; return; }
  [ "$from" = "$to" ] && return
  for row in "${private[@]}"; do
    read -r source allowed <<<"$row"
    [ "$source" = "$header" ] || continue
    [[ " $allowed " == *" $from "* ]] && break
    printf '%s is included only by%s' "$header" "$(printf ' %s/' $allowed)"
    return
  done
  if [ "${kind[$from]}" = program ]; then return; fi
  if [ "${kind[$to]}" = host ]; then
    if [ "${kind[$from]}" = host ]; then
      printf 'a host may not include another host (%s/)' "$to"
    else
      printf '%s/ lies above %s/' "$to" "$from"
    fi
    return
  fi
  for row in "${never[@]}"; do
    read -r source allowed <<<"$row"
    [ "$source" = "$from" ] || continue
    for allowed in $allowed; do
      [[ $header == "$allowed"* ]] || continue
      printf '%s/ may not include %s' "$from" "$allowed"
      return
    done
  done
  for row in "${only[@]}"; do
    read -r source allowed <<<"$row"
    [ "$source" = "$from" ] || continue
    for allowed in $allowed; do
      [[ $header == "$allowed" || ( $allowed == */ && $header == "$allowed"* ) ]] && return
    done
    printf '%s/ may include only %s' "$from" "${row#"$source" }"
    return
  done
  case ${kind[$from]} in
    host | hostlib) return ;;
  esac
  case ${kind[$to]} in
    platform | sim)
      printf '%s/ is included only by the host library, hosts and programs' "$to"
      return
      ;;
  esac
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    printf '%s/ lies above %s/' "$to" "$from"
    return
  fi
  for row in "${narrow[@]}"; do
    read -r source allowed <<<"$row"
    [ "$source" = "$from" ] || continue
    [[ " $allowed " == *" $to/"* ]] || continue
    [[ " $allowed " == *" $header "* ]] && return
    printf '%s/ may take from %s/ only%s' "$from" "$to" "$(printf ' %s' $(printf '%s\n' $allowed | grep "^$to/"))"
    return
  done
}

files=0
includes=0
violations=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  [ -z "$from" ] && continue  # scripts, build trees and the like
  files=$((files + 1))
  [ "$list" -eq 1 ] && printf '%s\n' "$file"
  while IFS=: read -r line header; do
    header=${header#*\"}
    header=${header%%\"*}
    [[ $header == */* ]] || continue  # a header beside the file, or a platform's own
    includes=$((includes + 1))
    to=$(folder_of "$header")
    why=$(problem "$from" "$header" "$to")
    if [ -n "$why" ]; then
      violations=$((violations + 1))
      printf '%s:%s: includes "%s": %s\n' "$file" "$line" "$header" "$why"
    elif [ "$list" -eq 1 ]; then
      printf '    %s\n' "$header"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find . \( -name build -o -name '.*' -a ! -name . \) -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | LC_ALL=C sort)

if [ "$violations" -ne 0 ]; then
  echo "check-includes: $violations of $includes project includes in $files files break the layer order"
  exit 1
fi
echo "check-includes: $includes project includes in $files files, every one points down"
