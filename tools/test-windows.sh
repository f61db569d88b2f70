#!/bin/sh
# Builds the Qt-free libraries, the tools and their test suites for Windows
# (mingw-w64) and runs every suite under Wine, in a prefix of the build's own.
# Needs the packages of tools/setup-debian.sh.
set -eu
cd "$(dirname "$0")/.."
TALLEMOR_WINDOWS_DEPS=$(./tools/setup-windows-deps.sh | tail -n 1)
export TALLEMOR_WINDOWS_DEPS
cmake --workflow --preset windows-test
