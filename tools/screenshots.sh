#!/bin/sh
# Takes pictures of every window and dialog, signed in to the demo account,
# as a real X server draws them: runs the release build of tools/screenshots
# under Xvfb. Writes the pictures the README shows (main-window.png,
# character-window.png, client-options.png, account-settings.png,
# website-links.png, update-progress.png, message-box.png) into the folder
# given (default: docs/screenshots).
set -eu
cd "$(dirname "$0")/.."
out="${1:-docs/screenshots}"

./tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tallemor-screenshots

xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb ./build/release/tools/screenshots/tallemor-screenshots "$out"
