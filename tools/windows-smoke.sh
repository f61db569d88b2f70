#!/bin/sh
# Smoke test of the Windows package under Wine with a real X server (Xvfb):
# unpacks dist/tallemor-launcher-<version>-win64.zip into a scratch game
# folder beside the Windows stand-in client as qorvex.exe, points it at the
# reference account service and a published update on 127.0.0.1, and drives
# the real windows with xdotool: the main window with the theme, sign in with
# the demo account (password saved), the character window, PLAY with the
# update's progress window, the client's arguments, the settings file and
# the Credential Manager entry. Saves docs/screenshots/windows-*.png.
# Then runs the windows' test suite, built for Windows, under Wine
# (tools/test-windows-ui.sh).
#
# Usage: tools/windows-smoke.sh [--no-package] [--no-ui-tests]
#   --no-package   use the zip already in dist/ instead of packaging first
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)
package=yes
ui_tests=yes
for arg in "$@"; do
  case "$arg" in
    --no-package) package=no ;;
    --no-ui-tests) ui_tests=no ;;
    *) echo "usage: tools/windows-smoke.sh [--no-package] [--no-ui-tests]" >&2; exit 2 ;;
  esac
done

if [ "$package" = yes ]; then
  ./tools/package-windows.sh
else
  ./tools/setup-debian.sh
fi
zip_file=$(ls -t dist/tallemor-launcher-*-win64.zip | head -n 1)
TALLEMOR_WINDOWS_DEPS=$(./tools/setup-windows-deps.sh | tail -n 1)
TALLEMOR_WINDOWS_QT=$(./tools/setup-windows-qt.sh | tail -n 1)
export TALLEMOR_WINDOWS_DEPS TALLEMOR_WINDOWS_QT

# The servers are Linux programs; the stand-in client and the credential
# lister are Windows programs.
cmake --preset release >/dev/null
cmake --build --preset release --target tallemor-account-service tallemor-update-server stand_in_client_windows
cmake --preset windows-package >/dev/null
cmake --build --preset windows-package --target tallemor-credential-list

work=$(mktemp -d /tmp/tallemor-windows-smoke.XXXXXX)
game=$work/game
shots=$project/docs/screenshots
pids=""
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  status=$?
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "Windows smoke test FAILED; its folder is kept: $work" >&2
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*" >&2; }

# wait_for_line LOG KEY PID: prints "address" from a server's "KEY=address" line.
wait_for_line() {
  tries=0
  until grep -q "^$2=" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || { cat "$1" >&2; fail "a server did not start"; }
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "a server did not report its address"
    sleep 0.1
  done
  sed -n "s/^$2=//p" "$1"
}

step "Game folder from $zip_file"
mkdir -p "$game"
unzip -q "$zip_file" -d "$game"
cp build/release/tools/stand_in_client/stand_in_client_windows.exe "$game/qorvex.exe"
printf 'smoke-1\n' > "$game/version.txt"

step "Account service and published update on 127.0.0.1"
build/release/tools/account_service/tallemor-account-service \
  --seed tools/account_service/demo_accounts.json > "$work/account_service.log" 2>&1 &
pids="$pids $!"
api_url=$(wait_for_line "$work/account_service.log" accountApiUrl $!)
published=$work/published
content=$work/content
mkdir -p "$published" "$content/maps"
printf 'smoke-2\n' > "$content/version.txt"
printf 'smoke-2\n' > "$published/version.txt"
head -c 6000000 /dev/urandom > "$content/maps/world.map"
(cd "$content" && zip -q -r "$published/game.zip" .)
# Slow enough that the progress window is there to be seen.
build/release/tools/update_server/tallemor-update-server --root "$published" --rate 1500000 \
  > "$work/update_server.log" 2>&1 &
pids="$pids $!"
update_url=$(wait_for_line "$work/update_server.log" baseUrl $!)
printf 'accountApiUrl=%s\nversionFileUrl=%sversion.txt\ngameArchiveUrl=%sgame.zip\n' \
  "$api_url" "$update_url" "$update_url" > "$game/launcher.properties"

step "X server and Wine prefix"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids="$pids $!"
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1)); [ "$tries" -lt 100 ] || fail "Xvfb did not start"; sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
wineboot -i > "$work/wineboot.log" 2>&1 || true
wineserver -w

step "Launcher"
(cd "$game" && exec wine tallemor_launcher.exe) > "$work/launcher.log" 2>&1 &
launcher_pid=$!
pids="$pids $!"
find_window() { timeout "$2" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
main_window=$(find_window "Tallemor Launcher" 180) || true
[ -n "$main_window" ] || fail "the main window did not appear"
sleep 1
mkdir -p "$shots"
import -window "$main_window" "$shots/windows-main-window.png"
# The theme: the window's background is the theme's dark brown, not the system's grey.
background=$(convert "$shots/windows-main-window.png" -format '%[hex:p{3,200}]' info:)
[ "$background" = "171513" ] || fail "the main window's background is #$background, not the theme's #171513"

step "Sign in with the demo account, saving the password"
xdotool windowactivate --sync "$main_window" 2>/dev/null || xdotool windowfocus --sync "$main_window"
# Typing starts in the email field; Tab leads to the password and to "Save password".
xdotool type --delay 30 "demo@example.net"
xdotool key --delay 100 Tab
xdotool type --delay 30 "tallemor-demo"
xdotool key --delay 100 Tab space shift+Tab Return
character_window=$(find_window "Select Character" 120) || true
[ -n "$character_window" ] || fail "the character window did not appear after signing in"
sleep 1
import -window "$character_window" "$shots/windows-character-window.png"

step "PLAY: the update, then the client"
xdotool windowactivate --sync "$character_window" 2>/dev/null || xdotool windowfocus --sync "$character_window"
xdotool key --delay 200 Home Return
progress_window=$(find_window "Updating Game Files" 60) || true
[ -n "$progress_window" ] || fail "the progress window did not appear"
sleep 1.5
import -window "$progress_window" "$shots/windows-progress-window.png"
record=$game/qorvex_arguments.jsonl
tries=0
until [ -s "$record" ]; do
  tries=$((tries + 1)); [ "$tries" -lt 1200 ] || fail "the client was not started"; sleep 0.1
done
[ "$(tr -d '\r' < "$game/version.txt")" = "smoke-2" ] || fail "the update was not applied"
cmp -s "$content/maps/world.map" "$game/maps/world.map" || fail "the updated file differs from the archive's"
python3 - "$record" <<'CHECK' || fail "the client's arguments are wrong"
import json, sys
line = open(sys.argv[1], encoding="utf-8").readline()
arguments = json.loads(line)["args"]
expected_tail = ["-p", "tallemor-demo", "-d", "game.example.net", "-t", "52000", "-v", "35", "-m", "4"]
assert arguments[0].lower().endswith("qorvex.exe"), arguments
assert arguments[1] == "-u" and arguments[2], arguments
assert arguments[3:13] == expected_tail, arguments
print("client started with", " ".join(a if a != "tallemor-demo" else "<password>" for a in arguments[1:]))
CHECK

step "Settings file and Credential Manager entry"
settings=$(find "$WINEPREFIX/drive_c/users" -maxdepth 2 -name .tallemor_launcher.ini | head -n 1)
[ -n "$settings" ] || fail "no settings file in the Wine user's folder"
grep -q "demo@example.net" "$settings" || fail "the settings file does not name the account"
if grep -q "tallemor-demo" "$settings"; then fail "the settings file holds the password"; fi
wine build/windows-package/tools/credential_list/tallemor-credential-list.exe > "$work/credentials.txt" 2>&1 ||
  { cat "$work/credentials.txt" >&2; fail "Credential Manager could not be read"; }
grep -q "^demo@example.net" "$work/credentials.txt" || fail "no Credential Manager entry for the demo account"
step "An update that carries the launcher's own program and a Qt DLL, applied while it runs"
# New builds of both: the same files with bytes appended, which a program
# image carries without harm. Windows won't replace them while the launcher
# runs from them; the launcher renames them aside instead.
next=$work/content-3
cp -r "$content" "$next"
printf 'smoke-3\n' > "$next/version.txt"
cp "$game/tallemor_launcher.exe" "$game/Qt6Core.dll" "$next/"
printf 'smoke-3' >> "$next/tallemor_launcher.exe"
printf 'smoke-3' >> "$next/Qt6Core.dll"
rm -f "$published/game.zip"
(cd "$next" && zip -q -r "$published/game.zip" .)
printf 'smoke-3\n' > "$published/version.txt"
# A launcher started afresh runs from these very files while it updates
# them; the last sign-in filled the email and the saved password, so a click
# on SIGN IN (its place in the window, as the main window's screenshot shows
# it) signs in again.
kill "$launcher_pid" 2>/dev/null || true
wineserver -w 2>/dev/null || true
(cd "$game" && exec wine tallemor_launcher.exe) > "$work/launcher-2.log" 2>&1 &
launcher_pid=$!
pids="$pids $!"
main_window=$(find_window "Tallemor Launcher" 180) || true
[ -n "$main_window" ] || fail "the main window did not appear for the second PLAY"
sleep 1
xdotool windowactivate --sync "$main_window" 2>/dev/null || xdotool windowfocus --sync "$main_window"
xdotool mousemove --window "$main_window" 388 249 click 1
character_window=$(find_window "Select Character" 120) || true
[ -n "$character_window" ] || { import -window root "$work/second-play.png" 2>/dev/null; fail "the character window did not appear for the second PLAY"; }
xdotool windowactivate --sync "$character_window" 2>/dev/null || xdotool windowfocus --sync "$character_window"
xdotool key --delay 200 Home Return
tries=0
until [ "$(wc -l < "$record")" -ge 2 ]; do
  tries=$((tries + 1)); [ "$tries" -lt 1200 ] || fail "the client was not started after the second update"; sleep 0.1
done
[ "$(tr -d '\r' < "$game/version.txt")" = "smoke-3" ] || fail "the second update was not completed"
cmp -s "$next/tallemor_launcher.exe" "$game/tallemor_launcher.exe" || fail "the launcher's program was not replaced"
cmp -s "$next/Qt6Core.dll" "$game/Qt6Core.dll" || fail "Qt6Core.dll was not replaced"
[ -n "$(find "$game" -name '*.launcher_old')" ] || fail "nothing was renamed aside"
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while its files were replaced"

step "The next start removes what was renamed aside"
kill "$launcher_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
(cd "$game" && exec wine tallemor_launcher.exe) > "$work/launcher-3.log" 2>&1 &
pids="$pids $!"
main_window=$(find_window "Tallemor Launcher" 180) || true
[ -n "$main_window" ] || fail "the updated launcher did not start"
tries=0
while [ -n "$(find "$game" -name '*.launcher_old')" ] || [ -e "$game/.launcher_set_aside.txt" ]; do
  tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "what was renamed aside is still there: $(find "$game" -name '*.launcher_old')"
  sleep 0.1
done

if [ "$ui_tests" = yes ]; then
  step "The windows' test suite for Windows, under Wine (offscreen)"
  # In the suite's own prefix and Wine settings, not this test's.
  env -u WINEPREFIX -u WINEDEBUG -u WINEDLLOVERRIDES -u DISPLAY ./tools/test-windows-ui.sh ||
    fail "the windows' test suite failed under Wine"
fi

echo "Windows smoke test passed; screenshots in docs/screenshots/windows-*.png" >&2
