#!/usr/bin/env bash
# The plug-in's end-to-end cases under Wine, one per call: bash wine_cases.sh CASE.
# ctest runs them (tests/win/CMakeLists.txt): "boot" first, which starts Wine once for the
# whole run in a prefix under the build folder, then the others one at a time, since each
# writes the VORNEX.INI it needs into that prefix's Windows folder, and "stop" last.
# Needs an X display (scripts/test.sh runs ctest under xvfb-run) and MPMAN_WIN_BUILD, the
# windows build folder.
set -euo pipefail

case_name=${1:?usage: wine_cases.sh CASE}
build=${MPMAN_WIN_BUILD:?MPMAN_WIN_BUILD must name the windows build folder}
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
host=$build/tests/win/vornex_host.exe
dll=$build/plugin/mpman.dll
dump=$build/tests/win/image_dump.exe
inpout_dir=$build/tests/win/inpout
partial_inpout_dir=$build/tests/win/inpout_partial
work=$build/tests/win/cases/$case_name
windir=$WINEPREFIX/drive_c/windows

fail() {
  echo "FAIL ($case_name): $*" >&2
  if [ -f "$work/out.txt" ]; then
    echo "--- harness output ---" >&2
    cat "$work/out.txt" >&2
  fi
  exit 1
}

# Windows' name of a path of this machine, through Wine's drive Z:, with backslashes as a
# Windows host writes them.
win() { local path="Z:$1"; echo "${path//\//\\}"; }

# The settings file of the next call: the arguments are its lines in section Vornex.
settings() {
  { printf '[Vornex]\r\n'; for line in "$@"; do printf '%s\r\n' "$line"; done; } >"$windir/VORNEX.INI"
}

# One call of the plug-in through the harness; its output goes to $work/out.txt. Every call
# leaves the host's stack as a cdecl caller expects it, and the watcher never gave up waiting
# (for a command to end: the contents dialog enabled again, the progress window gone).
feed() {
  # The Windows side ends its lines with CR LF.
  wine "$host" --dll "$(win "$dll")" "$@" 2>"$work/err.txt" | tr -d '\r' >"$work/out.txt" ||
    fail "the harness failed: $(cat "$work/err.txt")"
  has "callee popped 0"
  lacks "timeout waiting"
}

has() { grep -qxF -- "$1" "$work/out.txt" || fail "no line: $1"; }
lacks() { ! grep -qF -- "$1" "$work/out.txt" || fail "unexpected: $1"; }

# What the player's image holds, as image_dump reads it.
image() { wine "$dump" "$(win "$1")" | tr -d '\r'; }
same_image_listing() {
  [ "$(image "$1")" = "$2" ] || fail "the image holds $(image "$1"), expected $2"
}
# Entry N of the image equals the file.
holds() {
  wine "$dump" "$(win "$1")" --extract "$2" "$(win "$work/extracted")" ||
    fail "entry $2 cannot be read back"
  cmp -s "$work/extracted" "$3" || fail "entry $2 differs from $3"
}

# Three files, the first an MP3 of 13 blocks, put on a fresh simulated player.
three_files() {
  head -c 100000 /dev/urandom >"$work/song.mp3"
  printf 'hello\n' >"$work/notes.txt"
  head -c 20000 /dev/urandom >"$work/b.dat"
}
three_file_args=()
feed_three_files() {
  three_files
  three_file_args=(--file "$(win "$work/song.mp3")" --file "$(win "$work/notes.txt")"
    --file "$(win "$work/b.dat")")
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 "${three_file_args[@]}" --trace-redraws "$@"
}
readonly three_listing='blocks 4096 free 4073 used 23 bad 0
entry 1 mp3 size 100000 name "song.mp3" blocks 13
entry 2 ext size 6 name "notes.txt" blocks 1
entry 3 ext size 20000 name "b.dat" blocks 3'

case_boot() {
  [ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run (scripts/test.sh does)"
  command -v wine >/dev/null || fail "wine is not installed (scripts/install-deps.sh)"
  # A server left by an earlier run that was cut short ends first (this prefix's only).
  wineserver -k 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$work/boot.txt" 2>&1 || fail "wineboot failed: $(cat "$work/boot.txt")"
  fi
  # Kept running for the whole run, and let go of ctest's output so that ctest does not wait
  # for it. The server that the first boot started ends first.
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver does not start"
  local rc=0
  wine "$host" >"$work/out.txt" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] || fail "Wine cannot run the harness (exit $rc)"
}

case_stop() {
  wineserver -k || true
}

# The export table holds do_feed_mpman alone, undecorated; the DLL is 32-bit and imports
# only Windows' own DLLs.
case_exports() {
  local objdump=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
  "$objdump" -p "$dll" >"$work/pe.txt"
  grep -q 'Magic.*010b.*PE32' "$work/pe.txt" || fail "not a 32-bit PE file"
  local exports
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/pe.txt" |
    sed -n 's/^\s*\[ *[0-9]*\] //p')
  [ "$exports" = "do_feed_mpman" ] || fail "exports: $exports"
  local imports
  imports=$(sed -n 's/^\s*DLL Name: //p' "$work/pe.txt" | tr 'a-z' 'A-Z' | sort)
  for name in $imports; do
    case $name in
      KERNEL32.DLL | USER32.DLL | COMCTL32.DLL | MSVCRT.DLL | GDI32.DLL | ADVAPI32.DLL) ;;
      *) fail "imports $name, which is no DLL of Windows itself" ;;
    esac
  done
  echo "$imports" | grep -qx KERNEL32.DLL || fail "imports: $imports"
}

# The DLL loads on Windows 95, 98, ME and NT 4: every import is on plugin/imports.txt with
# those systems. The check itself fails on a table that imports what std::filesystem's
# runtime brought in, a function the list lacks, or one by ordinal.
case_imports() {
  local source=$(dirname "$0")/../..
  bash "$(dirname "$0")/import_check.sh" "$source/plugin/imports.txt" "$dll" >"$work/out.txt" 2>&1 ||
    fail "the DLL imports what Windows 95 or NT 4 lacks"
  grep -q '^imports ok: [1-9][0-9]* functions$' "$work/out.txt" || fail "no imports checked"
  local rc=0
  bash "$(dirname "$0")/import_check.sh" "$source/plugin/imports.txt" \
    --pe-text "$(dirname "$0")/imports_forbidden.txt" >"$work/out.txt" 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || fail "the check passed a table that Windows 95 cannot load (exit $rc)"
  has "import_check: KERNEL32.DLL: GetFileSizeEx is not on Windows 95 (9x: -, NT: 2000)"
  has "import_check: MSVCRT.DLL: _wstat64 is not on imports.txt"
  has "import_check: INPOUT32.DLL: import by ordinal #2; only names can be checked"
  has "import_check: 3 of 5 imports would keep the DLL from loading on Windows 95 or NT 4"
}

# No TLS directory: Windows 95's loader refuses a DLL that has one (ERROR_DLL_INIT_FAILED),
# and the runtime's own start-up files bring one into every DLL, as the check shows on a DLL
# built from an empty file with them.
case_tls() {
  local objdump=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
  tls_of() {
    "$objdump" -p "$1" | awk '/Thread Storage Directory/ { print $3, $4 }'
    "$objdump" -h "$1" | awk '$2 == ".tls" { print "section .tls" }'
  }
  local found
  found=$(tls_of "$dll")
  [ "$found" = "00000000 00000000" ] || fail "mpman.dll has a TLS directory: $found"
  : >"$work/empty.cpp"
  "${MINGW_CXX:?MINGW_CXX must name the compiler}" -shared -o "$work/runtime_entry.dll" \
    "$work/empty.cpp" || fail "cannot build the check's own DLL"
  found=$(tls_of "$work/runtime_entry.dll")
  grep -q "section .tls" <<<"$found" && ! grep -qx "00000000 00000000" <<<"$found" ||
    fail "the check found no TLS directory in a DLL with the runtime's start-up: $found"
}

# No instruction past the Pentium in any code section; the check itself fails on its fixture
# of later instructions, naming each, and passes the Pentium's own.
case_instructions() {
  local check=$(dirname "$0")/instruction_check.sh
  bash "$check" "$dll" >"$work/out.txt" 2>&1 || fail "mpman.dll holds instructions a Pentium lacks"
  grep -q '^instructions ok: [1-9][0-9]*$' "$work/out.txt" || fail "no instructions checked"
  "${MINGW_AS:?MINGW_AS must name the assembler}" -o "$work/later.o" \
    "$(dirname "$0")/later_instructions.s" || fail "cannot assemble the fixture"
  local rc=0
  bash "$check" "$work/later.o" >"$work/out.txt" 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || fail "the check passed instructions a Pentium lacks (exit $rc)"
  local name
  for name in cmovne fcmovb fcomi fucomip nopw sysenter movaps paddb popcnt rdrand; do
    grep -qE "^instruction_check: [0-9a-f]+ $name( |$)" "$work/out.txt" || fail "not named: $name"
  done
  has "instruction_check: 10 of 19 instructions are not the Pentium's"
}

# The version resource that Properties shows: product, version and what the file is.
case_version() {
  wine "$build/tests/win/version_info.exe" "$(win "$dll")" | tr -d '\r' >"$work/out.txt" ||
    fail "mpman.dll has no version resource"
  local version=${MPMAN_VERSION:?MPMAN_VERSION must name the version built}
  has "file version $version.0"
  has "ProductName=mpman"
  has "ProductVersion=$version"
  has "FileVersion=$version"
  has "FileDescription=MPMan player plug-in for the Vornex host"
}

case_resources() {
  wine "$build/tests/win/dialog_check.exe" "$(win "$dll")" >"$work/out.txt" 2>&1 ||
    fail "the dialogs differ from their description"
}

case_upload() {
  feed_three_files
  has "progress opened owner=host"
  # 13 blocks: 7 % to 92 %; the bar moves with each redraw. Then the 3-block file, whose
  # start puts the bar back to 0, so that bar and percentage agree. The host window stays
  # enabled throughout.
  has 'redraw 1 percent="7 %" bar=7 host=enabled'
  has 'redraw 12 percent="92 %" bar=92 host=enabled'
  has "bar set 0 after redraw 12"
  has 'redraw 13 percent="33 %" bar=33 host=enabled'
  has 'redraw 14 percent="66 %" bar=66 host=enabled'
  has "redraws 14"
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" "$three_listing"
  holds "$work/player.img" 1 "$work/song.mp3"
  holds "$work/player.img" 2 "$work/notes.txt"
  holds "$work/player.img" 3 "$work/b.dat"
}

case_contents() {
  feed_three_files
  feed --mode 1
  has 'contents opened owner=host caption="MPMAN Info"'
  has '  control 1005 Static "32 MB"'
  has '  control 1006 Static "0 MB"'
  has '  control 1007 Static "31 MB"'
  has '    row 0 "01\t100000   Byt. song.mp3"'
  has '    row 1 "02\t6        Byt. notes.txt"'
  has '    row 2 "03\t20000    Byt. b.dat"'
  has "press 1 in contents"
  has "contents closed"
  has "result 1"
  same_image_listing "$work/player.img" "$three_listing"
  # Cancel, Escape and the close box end it as OK does, and write nothing.
  local way
  for way in "press=2" escape close; do
    feed --mode 1 --script "$way"
    lacks "press 1 in contents"
    has "contents closed"
    has "result 1"
  done
  same_image_listing "$work/player.img" "$three_listing"
}

case_delete() {
  feed_three_files
  feed --mode 1 --script "select=0+2;press=1009;dump"
  has "press 1009 in contents"
  # The remaining row keeps its number; the figures are shown again.
  [ "$(sed -n '/^contents now/,$p' "$work/out.txt" | grep -c '    row ')" -eq 1 ] ||
    fail "more than one row left"
  has '    row 0 "02\t6        Byt. notes.txt"'
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" 'blocks 4096 free 4093 used 3 bad 0
entry 1 ext size 6 name "notes.txt" blocks 1'
  holds "$work/player.img" 1 "$work/notes.txt"
}

case_download() {
  feed_three_files
  mkdir -p "$work/back"
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/back")"
  feed --mode 1 --script "select=0+2;press=1010"
  has "progress opened owner=contents"
  has "progress closed"
  lacks "box "
  has "result 1"
  cmp -s "$work/back/song.mp3" "$work/song.mp3" || fail "song.mp3 came back different"
  cmp -s "$work/back/b.dat" "$work/b.dat" || fail "b.dat came back different"
  [ ! -e "$work/back/notes.txt" ] || fail "a row that was not selected was downloaded"
  same_image_listing "$work/player.img" "$three_listing"
}

# Over a PC file of the row's name a Download writes beside it, and only a complete copy
# takes its place: a cancelled one and one that fails leave the old file's bytes and nothing
# else; then a complete one replaces it. The player holds one file of 49 blocks, whose
# download runs from about the player's 10th command to its 107th; from the 50th on, none is
# answered.
case_download_over() {
  head -c 400000 /dev/urandom >"$work/song.mp3"
  local device="RIOdevice=sim:$(win "$work/player.img")" folder="RIOSPath=$(win "$work/back")"
  settings "$device"
  feed --mode 0 --file "$(win "$work/song.mp3")"
  has "result 1"
  mkdir -p "$work/back"
  head -c 5000 /dev/urandom >"$work/old.mp3"
  cp "$work/old.mp3" "$work/back/song.mp3"
  only_the_old_file() {
    cmp -s "$work/back/song.mp3" "$work/old.mp3" || fail "$1 changed the PC's song.mp3"
    [ "$(ls -A "$work/back")" = "song.mp3" ] || fail "$1 left: $(ls -A "$work/back" | tr '\n' ' ')"
  }
  settings "$device" "$folder"
  feed --mode 1 --script "select=0;press=1010" --trace-redraws --cancel-at-redraw 3
  has "press 2 in progress at redraw 3"
  lacks "box "
  has "result 1"
  only_the_old_file "a cancelled download"

  settings "$device,failfrom=50" "$folder"
  feed --mode 1 --script "select=0;press=1010"
  has 'box owner=contents caption="VORNEX Error" text="rx file failed, too many retries for rx block\n"'
  has "result 1"
  only_the_old_file "a failed download"

  settings "$device" "$folder"
  feed --mode 1 --script "select=0;press=1010"
  lacks "box "
  cmp -s "$work/back/song.mp3" "$work/song.mp3" || fail "the complete copy did not replace it"
  [ "$(ls -A "$work/back")" = "song.mp3" ] || fail "left: $(ls -A "$work/back" | tr '\n' ' ')"
}

# Entry N's stored name (from 1) becomes NAME, written over the one the upload gave it (at
# least as long): the name lies in the info block's spare bytes from sector 1 on, after the
# size's 4 bytes.
poke_name() {
  local image=$1 entry=$2 name=$3
  local info=$((3 + 2 * (entry - 1))) k byte
  for ((k = 0; k <= ${#name}; k++)); do
    byte=$((4 + k))
    local at=$((info * 16 * 528 + (1 + byte / 16) * 528 + 512 + byte % 16))
    if [ "$k" -eq "${#name}" ]; then
      printf '\x00' | dd of="$image" bs=1 seek="$at" conv=notrunc status=none
    else
      printf '%s' "${name:k:1}" | dd of="$image" bs=1 seek="$at" conv=notrunc status=none
    fi
  done
}

# Files of one byte count each, uploaded under placeholder names that poke_name replaces.
upload_rows() {
  local n args=()
  for ((n = 1; n <= $1; n++)); do
    head -c $((3000 + n)) /dev/urandom >"$work/placeholder_$n.bin"
    args+=(--file "$(win "$work/placeholder_$n.bin")")
  done
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 "${args[@]}"
  has "result 1"
}

# Rows named like devices, with characters Windows refuses or with a dot at the end land
# under a safe name, each told in a box while the run goes on; a name with a folder part in
# backslashes lands under its last part. Nothing else is written.
case_download_names() {
  upload_rows 7
  local names=("NUL.txt" "COM1.txt" "LPT1.txt" "con" "what?.txt" "song.mp3." 'sub\song.mp3')
  local safe=("_NUL.txt" "_COM1.txt" "_LPT1.txt" "_con" "what_.txt" "song.mp3_" "song.mp3")
  local n
  for n in 1 2 3 4 5 6 7; do poke_name "$work/player.img" "$n" "${names[n - 1]}"; done
  mkdir -p "$work/back"
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/back")"
  feed --mode 1 --script "select=0+1+2+3+4+5+6;press=1010"
  for n in 1 2 3 4 5 6; do
    has "box owner=contents caption=\"VORNEX Error\" text=\"file '${names[n - 1]}' saved as '${safe[n - 1]}', since Windows cannot hold its name as it is\""
  done
  [ "$(grep -c '^box ' "$work/out.txt")" -eq 6 ] || fail "not six boxes"
  [ "$(grep -c '^  contents disabled' "$work/out.txt")" -eq 6 ] || fail "a box after the run"
  has "result 1"
  for n in 1 2 3 4 5 6 7; do
    cmp -s "$work/back/${safe[n - 1]}" "$work/placeholder_$n.bin" ||
      fail "row $n did not land as ${safe[n - 1]}"
  done
  [ "$(ls -A "$work/back" | wc -l)" -eq 7 ] || fail "left: $(ls -A "$work/back" | tr '\n' ' ')"
}

# Rows 1 to 3, rows 1 and 3 of one name: rows 1 and 2 are downloaded, row 3 refused with its
# message. A name with a '/' is refused on its own too, and the row after it downloads.
case_download_same_name() {
  upload_rows 4
  poke_name "$work/player.img" 1 "a.txt"
  poke_name "$work/player.img" 2 "b.txt"
  poke_name "$work/player.img" 3 "a.txt"
  poke_name "$work/player.img" 4 "x/y.txt"
  mkdir -p "$work/back"
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/back")"
  feed --mode 1 --script "select=0+1+2;press=1010"
  has 'box owner=contents caption="VORNEX Error" text="rx file failed, row 03 would be saved as '"'a.txt'"' over the copy of row 01 just made; select it alone to download it over that copy\n"'
  [ "$(grep -c '^box ' "$work/out.txt")" -eq 1 ] || fail "more than one box"
  cmp -s "$work/back/a.txt" "$work/placeholder_1.bin" || fail "a.txt is not row 1's"
  cmp -s "$work/back/b.txt" "$work/placeholder_2.bin" || fail "b.txt is not row 2's"
  [ "$(ls -A "$work/back" | wc -l)" -eq 2 ] || fail "left: $(ls -A "$work/back" | tr '\n' ' ')"

  rm -rf "$work/back" && mkdir -p "$work/back"
  feed --mode 1 --script "select=1+3;press=1010"
  has 'box owner=contents caption="VORNEX Error" text="rx file failed, entry 4 ('"'x/y.txt'"') cannot be saved: its name holds a '"'/'"'; delete it in the contents dialog\n"'
  has "result 1"
  cmp -s "$work/back/b.txt" "$work/placeholder_2.bin" || fail "b.txt is not row 2's"
  [ "$(ls -A "$work/back")" = "b.txt" ] || fail "left: $(ls -A "$work/back" | tr '\n' ' ')"
}

# A cancelled download of a new file leaves nothing in the folder, under its name or beside.
case_download_cancel() {
  head -c 400000 /dev/urandom >"$work/song.mp3"
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 --file "$(win "$work/song.mp3")"
  mkdir -p "$work/back"
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/back")"
  feed --mode 1 --script "select=0;press=1010" --trace-redraws --cancel-at-redraw 3
  has "press 2 in progress at redraw 3"
  lacks "box "
  has "result 1"
  [ -z "$(ls -A "$work/back")" ] || fail "left: $(ls -A "$work/back" | tr '\n' ' ')"
}

# A download folder that is missing, one that cannot be written to and one too long for the
# row's name are each told in their own words, after the progress window has gone.
case_download_folders() {
  feed_three_files
  local shown
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/missing")"
  feed --mode 1 --script "select=1;press=1010"
  shown=$(win "$work/missing")
  has "box owner=contents caption=\"VORNEX Error\" text=\"rx file failed, download folder '${shown//\\/\\\\}\\\\' does not exist\\n\""
  has "  progress none"
  mkdir -p "$work/locked"
  # Root writes into any folder but an immutable one.
  chattr +i "$work/locked" || fail "cannot make a folder that refuses files (chattr)"
  trap 'chattr -i "$work/locked"' EXIT
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/locked")"
  feed --mode 1 --script "select=1;press=1010"
  shown=$(win "$work/locked")
  has "box owner=contents caption=\"VORNEX Error\" text=\"rx file failed, download folder '${shown//\\/\\\\}\\\\' cannot be written to\\n\""
  [ -z "$(ls -A "$work/locked")" ] || fail "left: $(ls -A "$work/locked")"
  # A folder that leaves no room for the row's name in a path: its own words too.
  local long
  long="C:\\$(printf 'd%.0s' {1..250})"
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$long"
  feed --mode 1 --script "select=1;press=1010"
  has "box owner=contents caption=\"VORNEX Error\" text=\"rx file failed, target path too long for 'notes.txt'\\n\""
}

# A download folder that does not exist: the box is the dialog's, after the progress window
# has gone, and the dialog can be used again.
case_download_fails() {
  feed_three_files
  settings "RIOdevice=sim:$(win "$work/player.img")" "RIOSPath=$(win "$work/missing")"
  feed --mode 1 --script "select=1;press=1010"
  grep -q '^box owner=contents caption="VORNEX Error" text="rx file failed, .*\\n"$' \
    "$work/out.txt" || fail "no rx file failed box owned by the dialog"
  has "  progress none"
  has "  contents disabled"
  has "press 1 in contents"
  has "result 1"
}

# A player that stores every block wrong: the directory write after a Delete fails, and the
# box is the dialog's, which stays open.
case_delete_fails() {
  feed_three_files
  settings "RIOdevice=sim:$(win "$work/player.img"),wfault=1"
  feed --mode 1 --script "select=0;press=1009;dump"
  grep -q '^box owner=contents caption="VORNEX Error" text="tx directory failed, .*\\n"$' \
    "$work/out.txt" || fail "no tx directory failed box owned by the dialog"
  has "contents now"
  has "press 1 in contents"
  has "result 1"
}

# A delete whose directory write loses the power at block 0 leaves the deleted file's blocks
# marked used and listed by no row. An upload onto that directory would free them and store
# its file over them: it is refused in its box, and the image stays byte for byte as it was.
case_upload_unsound() {
  feed_three_files
  settings "RIOdevice=sim:$(win "$work/player.img"),wcut=0"
  feed --mode 1 --script "select=0;press=1009"
  grep -q '^box owner=contents caption="VORNEX Error" text="tx directory failed, .*\\n"$' \
    "$work/out.txt" || fail "no tx directory failed box owned by the dialog"
  cp "$work/player.img" "$work/before.img"
  head -c 60000 /dev/urandom >"$work/new.mp3"
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 --file "$(win "$work/new.mp3")"
  grep -q '^box owner=host caption="VORNEX Error" text="upload refused, the directory is not sound (.*), nothing was stored\\n"$' \
    "$work/out.txt" || fail "no upload refused box owned by the host"
  has "result 0"
  cmp -s "$work/player.img" "$work/before.img" || fail "the refused upload changed the image"
}

case_initialize() {
  feed_three_files
  feed --mode 2
  has "progress opened owner=host"
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" "blocks 4096 free 4096 used 0 bad 0"
}

# A directory that reads as corrupt (code 8: the first entry's header block lists block
# 8193, beyond any medium) is what initialization repairs: formatted, an empty directory
# after. A player that is absent or stops answering during the read is not formatted.
case_initialize_corrupt() {
  feed_three_files
  # Word 2 of block 2's first sector (block 2 starts at 2 x 16 x 528 bytes), big-endian.
  printf '\x20\x01' | dd of="$work/player.img" bs=1 seek=$((2 * 16 * 528 + 4)) conv=notrunc \
    status=none
  cp "$work/player.img" "$work/corrupt.img"
  local option text
  # failfrom=3: command 1 is the probe, 2 and 3 block 0's two readings; the second goes
  # unanswered.
  for option in absent=1 failfrom=3; do
    settings "RIOdevice=sim:$(win "$work/player.img"),$option"
    feed --mode 2
    text="MPMan not found"
    [ "$option" = absent=1 ] || text="Rx32KBlock failed with retcode 7"
    has "box owner=host caption=\"VORNEX Error\" text=\"$text\""
    lacks "progress opened"
    has "result 0"
    cmp -s "$work/player.img" "$work/corrupt.img" || fail "$option: the player changed"
  done

  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 1
  has 'box owner=host caption="VORNEX Error" text="Rx32KBlock failed with retcode 8"'
  feed --mode 2
  has "progress opened owner=host"
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" "blocks 4096 free 4096 used 0 bad 0"
}

# Cancel during the format: the message comes while the progress window is still open, and
# the directory is not written; the player has formatted itself all the same.
case_initialize_cancel() {
  feed_three_files
  settings "RIOdevice=sim:$(win "$work/player.img"),format=20"
  feed --mode 2 --cancel-at-redraw 1
  has 'box owner=host caption="VORNEX Error" text="Initialize failed with retcode 0"'
  has "  progress open owner=host"
  has "result 0"
  same_image_listing "$work/player.img" "blocks 4096 free 4096 used 0 bad 0"
}

# The real-port path: no "RIOdevice", inpout32.dll loaded at Setup from the DLL search path,
# its Inp32 and Out32 driving a simulated player at "RIOport".
case_inpout_upload() {
  three_files
  settings "RIOport=632"
  TEST_INPOUT32_SIM="$(win "$work/player.img")" TEST_INPOUT32_BASE=632 \
    feed --mode 0 --file "$(win "$work/song.mp3")" --file "$(win "$work/notes.txt")" \
    --file "$(win "$work/b.dat")" --inpout-dir "$(win "$inpout_dir")"
  has "windows nt"
  grep -q '^inpout in=[1-9][0-9]* out=[1-9][0-9]* violations=0$' "$work/out.txt" ||
    fail "the test inpout32.dll was not used, or the player saw violations"
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" "$three_listing"
  holds "$work/player.img" 1 "$work/song.mp3"
}

# Windows 98: the plug-in executes the in and out instructions itself, chosen by the
# platform's version, and never looks for inpout32.dll, though one lies on the search path.
# Wine runs a copy of the harness as Windows 98; the harness carries the instructions out on
# a simulated player at "RIOport".
case_port_instructions_upload() {
  three_files
  local host=$work/vornex_host_9x.exe
  cp "$build/tests/win/vornex_host.exe" "$host"
  wine reg add 'HKCU\Software\Wine\AppDefaults\vornex_host_9x.exe' /v Version /d win98 /f \
    >"$work/reg.txt" 2>&1 || fail "cannot make Wine play Windows 98: $(cat "$work/reg.txt")"
  settings "RIOport=632"
  feed --mode 0 --file "$(win "$work/notes.txt")" --file "$(win "$work/b.dat")" \
    --inpout-dir "$(win "$inpout_dir")" --port-instructions "$(win "$work/player.img")" \
    --port-base 632
  has "windows 9x"
  lacks "inpout32.dll loaded"
  grep -q '^port instructions in=[1-9][0-9]* out=[1-9][0-9]* violations=0$' "$work/out.txt" ||
    fail "the plug-in did not reach the port with in and out, or the player saw violations"
  lacks "box "
  has "result 1"
  same_image_listing "$work/player.img" 'blocks 4096 free 4088 used 8 bad 0
entry 1 ext size 6 name "notes.txt" blocks 1
entry 2 ext size 20000 name "b.dat" blocks 3'
  holds "$work/player.img" 2 "$work/b.dat"
}

# No player: every mode says so in a box owned by the host. Only the upload opens its
# progress window before it looks for the player, and it is gone by then; it is painted
# before the probe (about 2 s for a player that never answers), not left a blank rectangle.
case_not_found() {
  local mode
  for mode in 0 1 2; do
    settings "RIOdevice=sim:$(win "$work/player.img"),absent=1"
    feed --mode "$mode" --file "$(win "$work/none.mp3")" --paint-check-ms 500
    has 'box owner=host caption="VORNEX Error" text="MPMan not found"'
    has '  buttons "OK"'
    has "  progress none"
    if [ "$mode" -eq 0 ]; then
      has "progress opened owner=host"
      has "progress painted"
    else
      lacks "progress opened"
    fi
    has "result 0"
  done
}

# No backend: no inpout32.dll to be found, which the box names with what to install, a
# device that is no simulator, or a simulator with an option it does not know.
case_setup_failed() {
  local device text
  for device in "" "RIOdevice=lpt1" "RIOdevice=sim:$(win "$work/player.img"),speed=9"; do
    settings "RIOport=888" "$device"
    feed --mode 1
    text="MPMan setup failed"
    [ -n "$device" ] || text+=": inpout32.dll was not found; install inpout32 (the DLL and its driver) and put the 32-bit inpout32.dll beside the host's program or in the system folder"
    has "box owner=host caption=\"VORNEX Error\" text=\"$text\""
    has "result 0"
    lacks "inpout "
  done
  # An inpout32.dll without Out32 is refused, and let go again within the call rather than
  # kept loaded (and its file locked) until the host ends.
  settings "RIOport=888"
  feed --mode 1 --inpout-dir "$(win "$partial_inpout_dir")"
  has "inpout32.dll loaded"
  has 'box owner=host caption="VORNEX Error" text="MPMan setup failed: inpout32.dll has no Inp32 and Out32; install the 32-bit inpout32.dll of the inpout32 package"'
  sed -n '/^result /q;p' "$work/out.txt" | grep -qx "inpout32.dll unloaded" ||
    fail "inpout32.dll was still loaded when the call returned"
  has "result 0"
}

case_unreadable() {
  three_files
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 --file "$(win "$work/song.mp3")"
  cp "$work/player.img" "$work/before.img"
  feed --mode 0 --file "$(win "$work/missing.mp3")" --file "$(win "$work/notes.txt")"
  # The harness shows a backslash doubled.
  local shown
  shown=$(win "$work/missing.mp3")
  has "box owner=host caption=\"VORNEX Error\" text=\"unable to open '${shown//\\/\\\\}' for read\""
  has "progress opened owner=host"
  has "  progress none"
  has "result 0"
  cmp -s "$work/before.img" "$work/player.img" || fail "the player changed"
}

# Cancel in the second of three files: the stored directory stays as it was, so the first
# file is not entered either.
case_cancel_upload() {
  three_files
  head -c 200000 /dev/urandom >"$work/big.mp3"
  settings "RIOdevice=sim:$(win "$work/player.img")"
  feed --mode 0 --file "$(win "$work/notes.txt")"
  local before
  before=$(image "$work/player.img")
  # song.mp3 redraws 12 times; the second file's second redraw is redraw 14.
  feed --mode 0 --file "$(win "$work/song.mp3")" --file "$(win "$work/big.mp3")" \
    --file "$(win "$work/b.dat")" --trace-redraws --cancel-at-redraw 14
  has "press 2 in progress at redraw 14"
  has 'box owner=host caption="VORNEX Error" text="upload file failed, operation interrupted\n"'
  has "  progress none"
  has "redraws 14"
  has "result 0"
  same_image_listing "$work/player.img" "$before"
}

# Escape and the close box of the progress window cancel as its button does: the message
# drain hands them to the window's dialog handling.
case_cancel_keys() {
  three_files
  settings "RIOdevice=sim:$(win "$work/player.img")"
  local way
  for way in escape close; do
    feed --mode 0 --file "$(win "$work/song.mp3")" --file "$(win "$work/b.dat")" \
      --cancel-at-redraw 3 --cancel-by "$way"
    has 'box owner=host caption="VORNEX Error" text="upload file failed, operation interrupted\n"'
    has "redraws 3"
    has "result 0"
  done
  same_image_listing "$work/player.img" "blocks 4096 free 4096 used 0 bad 0"
}

chattr -i "$work/locked" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"
"case_${case_name}"
echo "ok $case_name"
