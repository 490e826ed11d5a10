#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, from apt-get:
#
#   bash scripts/install-deps.sh [--list] [PURPOSE...]
#
#   cli      build mpman (the command line and mpman serve): what the demo and an install need
#   package  the Debian package of mpman (cpack -G DEB)
#   test     the tests of the default and asan presets, the browser tests of mpman serve
#   fuzz     the libFuzzer targets (the fuzz preset, clang)
#   windows  the plug-in cross-built for i686 and its tests under Wine
#   bench    the benchmarks (scripts/bench.sh) and its instruction counts under callgrind
#
# Without a purpose: every one that scripts/test.sh runs (all but bench). --list prints the
# packages, one a line, and installs nothing. Safe to run again: what is installed is skipped.
set -euo pipefail

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
purposes=("$@")
[ "${#purposes[@]}" -gt 0 ] || purposes=(cli package test fuzz windows)

# What every build runs on; and what mpman needs, which the default and asan presets build
# with their tests (mpman serve's HTTP server and JSON are part of the program).
build_tools=(cmake ninja-build)
cli_packages=("${build_tools[@]}" g++ pkgconf libcli11-dev libfmt-dev libieee1284-3-dev
  libmicrohttpd-dev nlohmann-json3-dev)

packages=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    cli)
      packages+=("${cli_packages[@]}")
      ;;
    package)
      # CPack's DEB generator finds the libraries' packages with dpkg-shlibdeps, which needs file.
      packages+=(dpkg-dev file)
      ;;
    test)
      # The tests of mpman serve speak to it with cpp-httplib's client and drive Chromium.
      packages+=("${cli_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang-format python3
        libcpp-httplib-dev chromium chromium-driver python3-selenium)
      ;;
    fuzz)
      # The fuzz targets of the command line build its parsers (CLI11, fmt).
      packages+=("${build_tools[@]}" clang libfuzzer-14-dev libcli11-dev libfmt-dev)
      ;;
    windows)
      # The i686 cross compiler, Wine (32-bit) and an X server for its tests, Wine's own fonts
      # (Debian ships them apart from Wine; the dialogs and the screenshots in docs/ are drawn
      # with them), ImageMagick for the screenshots (tests/win/screenshots.sh), chattr for the
      # case of a download folder that refuses files.
      packages+=("${build_tools[@]}" g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine
        wine32:i386 fonts-wine xvfb xauth imagemagick e2fsprogs)
      ;;
    bench)
      packages+=(libbenchmark-dev valgrind)
      ;;
    *)
      echo "install-deps.sh: unknown purpose '$purpose' (cli, package, test, fuzz, windows, bench)" >&2
      exit 2
      ;;
  esac
done

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi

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
