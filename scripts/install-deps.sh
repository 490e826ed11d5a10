#!/usr/bin/env bash
# Installs every package that the build, the tests and the command-line host need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libfmt-dev libieee1284-3-dev
  # mpman serve: its HTTP server and JSON; the HTTP client of its tests and the browser they
  # drive.
  libmicrohttpd-dev nlohmann-json3-dev libcpp-httplib-dev chromium chromium-driver
  python3-selenium
  python3
  # The fuzz targets: clang with libFuzzer and its sanitizer runtimes.
  clang libfuzzer-14-dev
  # The Windows plug-in: the i686 cross compiler, Wine (32-bit) and an X server for its
  # tests, Wine's own fonts (Debian ships them apart from Wine; the dialogs and the README's
  # screenshots are drawn with them), ImageMagick for the screenshots
  # (tests/win/screenshots.sh).
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xauth
  imagemagick
)
# scripts/bench.sh also counts instructions under callgrind.
[ "${1:-}" = bench ] && packages+=(valgrind)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from the i386 architecture, which apt must know before its update.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
# Another install may hold the package lock for a while: wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -q
$sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
