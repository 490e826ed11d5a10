#!/usr/bin/env bash
# Holds a DLL's import table against the list of allowed imports (plugin/imports.txt).
#
#   bash import_check.sh LIST DLL            (the DLL read with MINGW_OBJDUMP -p)
#   bash import_check.sh LIST --pe-text FILE (what objdump -p printed, for the check's own test)
#
# Every imported function must be on the list under its DLL (names of DLLs in any case),
# present on Windows 95 (9x column "95") and on NT 4 or older (NT column NT3.1, NT3.5, NT3.51
# or NT4); an import by ordinal fails too. Prints one line per import that fails, each with
# what the list says, and exits 1 when there is any; exit 0 and "imports ok: N functions"
# otherwise.
set -euo pipefail

list=${1:?usage: import_check.sh LIST DLL | LIST --pe-text FILE}
if [ "${2:-}" = "--pe-text" ]; then
  pe_text=$(cat "${3:?--pe-text needs a file}")
else
  pe_text=$("${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}" -p "${2:?no DLL given}")
fi

# "DLL FUNCTION" per import, the DLL's name upper-cased; "DLL #ORDINAL" for one by ordinal.
imports=$(awk '
  /^The Import Tables/ { inside = 1; next }
  /^The Export Tables/ || /^PE File Base Relocations/ { inside = 0 }
  !inside { next }
  /^\tDLL Name: / { dll = toupper($3); next }
  dll != "" && /^\t[0-9a-f]+\t/ {
    if ($NF == "<none>" || NF < 3) print dll, "#" $2; else print dll, $NF
  }
' <<<"$pe_text")
[ -n "$imports" ] || { echo "import_check: no import table found" >&2; exit 1; }

declare -A nine nt
while read -r dll function nine_x nt_family; do
  case $dll in "" | \#*) continue ;; esac
  key="${dll^^} $function"
  nine[$key]=$nine_x
  nt[$key]=$nt_family
done <"$list"

failures=0
count=0
while read -r dll function; do
  count=$((count + 1))
  key="$dll $function"
  if [[ $function == \#* ]]; then
    echo "import_check: $dll: import by ordinal $function; only names can be checked"
  elif [ -z "${nine[$key]+set}" ]; then
    echo "import_check: $dll: $function is not on $(basename "$list")"
  elif [ "${nine[$key]}" != 95 ]; then
    echo "import_check: $dll: $function is not on Windows 95 (9x: ${nine[$key]}, NT: ${nt[$key]})"
  elif ! [[ ${nt[$key]} =~ ^NT(3\.1|3\.5|3\.51|4)$ ]]; then
    echo "import_check: $dll: $function is not on NT 4 (NT: ${nt[$key]})"
  else
    continue
  fi
  failures=$((failures + 1))
done <<<"$imports"

if [ "$failures" -ne 0 ]; then
  echo "import_check: $failures of $count imports would keep the DLL from loading on Windows 95 or NT 4"
  exit 1
fi
echo "imports ok: $count functions"
