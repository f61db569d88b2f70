#!/bin/sh
# Builds the windows' test suite for Windows, as the package builds the
# launcher (the windows-package preset), and runs every case under Wine with
# the offscreen platform, in the build's own prefix. A failing case fails the
# script.
#
# It needs Qt for Windows from tools/setup-windows-qt.sh, and never builds it
# (about an hour on two cores): without Qt in the cache it says so in one line
# and succeeds, so the test command runs on a machine that never packaged.
# Needs the packages of tools/setup-debian.sh.
#
# Usage: tools/test-windows-ui.sh [ctest arguments...]
set -eu
cd "$(dirname "$0")/.."

status=0
qt=$(./tools/setup-windows-qt.sh --cached-only) || status=$?
if [ "$status" -eq 3 ]; then
  echo "Skipped the Windows build of the windows' test suite: no Qt for Windows in the cache (build it with tools/setup-windows-qt.sh)" >&2
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
TALLEMOR_WINDOWS_QT=$(printf '%s\n' "$qt" | tail -n 1)
TALLEMOR_WINDOWS_DEPS=$(./tools/setup-windows-deps.sh | tail -n 1)
export TALLEMOR_WINDOWS_QT TALLEMOR_WINDOWS_DEPS

build=$PWD/build/windows-package
# The cases keep the prefix's server alive between programs; stop it after.
trap 'WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true' EXIT
cmake --preset windows-package >/dev/null
cmake --build --preset windows-package --target ui_tests
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build/tests/ui" --output-on-failure --no-tests=error \
  -j 2 --timeout 300 "$@"
