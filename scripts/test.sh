#!/usr/bin/env bash
# Builds the project and runs every test, in the default build and in the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a few seconds each,
# the release build, every command README shows, and the Windows plug-in under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
# fuzz: the libFuzzer targets (clang), each run for a few seconds on the simulator's seeds.
for preset in default asan fuzz; do
  echo "=== $preset build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The release build compiles too (warnings are errors there as everywhere, at the link of its
# link-time optimisation included); its tests are the default build's.
echo "=== release build ==="
cmake --preset release
cmake --build --preset release -j "$jobs"

# What README shows, run: the demo, the install into a home of its own, the Debian package, the
# quick start and the real port on the stand-in of the kernel's port (the default build's).
echo "=== README's commands ==="
python3 scripts/readme_commands.py

# The Windows plug-in, cross-built, and its end-to-end tests under Wine on a virtual X
# display; the cases share one Wine prefix and run one after the other.
echo "=== windows build ==="
cmake --preset windows
cmake --build --preset windows -j "$jobs"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows
