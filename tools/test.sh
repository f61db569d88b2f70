#!/bin/sh
# Installs everything, builds with sanitizers and runs every test, inside a
# private D-Bus session with a Secret Service and without a display; then
# builds the Windows libraries and their tests and runs them under Wine, and
# the windows' tests too when Qt for Windows is in the cache; then fuzzes
# every parser of outside input with a fixed seed and number of runs.
set -eu
cd "$(dirname "$0")/.."
./tools/setup-debian.sh
QT_QPA_PLATFORM=offscreen dbus-run-session -- ./tools/with-secret-service.sh cmake --workflow --preset test
./tools/test-windows.sh
./tools/test-windows-ui.sh
./tools/fuzz.sh --fixed
