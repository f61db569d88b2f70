#!/bin/sh
# Builds the Qt-free libraries, the tools and their test suites for Windows
# (mingw-w64) and runs every suite under Wine, in a prefix of the build's own.
# Needs the packages of tools/setup-debian.sh.
set -eu
cd "$(dirname "$0")/.."
TALLEMOR_WINDOWS_DEPS=$(./tools/setup-windows-deps.sh | tail -n 1)
export TALLEMOR_WINDOWS_DEPS
# The suites keep the prefixes' servers alive between programs (the proxy
# settings' suite has a prefix of its own); stop them after.
trap 'for prefix in wineprefix wineprefix-proxy; do
  WINEPREFIX="$PWD/build/windows-test/$prefix" wineserver -k 2>/dev/null || true
done' EXIT
cmake --workflow --preset windows-test
