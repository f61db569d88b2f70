#!/bin/sh
# Runs the launcher on this desktop against a local demo environment:
# - installs the packages and builds the release preset;
# - starts the reference account service on 127.0.0.1 with the demo account
#   of tools/account_service/demo_accounts.json;
# - prepares the demo installation folder "demo/" (launcher.properties
#   pointing at that service, a stand-in qorvex.exe that records the
#   arguments it is started with in demo/qorvex_arguments.jsonl, the launcher
#   and its icon);
# - publishes a small update (version text and ZIP archive) on 127.0.0.1,
#   served slowly enough to watch its progress when PLAY is pressed;
# - starts the launcher from there and stops the servers when it closes.
# The launcher keeps its settings in ~/.tallemor_launcher.ini and saved
# passwords in the desktop's keyring, as it always does.
set -eu
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tools/demo.sh starts a desktop program: run it in a desktop session (DISPLAY is not set)." >&2
  exit 1
fi

./tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tallemor_launcher tallemor-account-service stand_in_client \
  tallemor-update-server

build=build/release
demo="$(pwd)/demo"
rm -rf "$demo"
mkdir -p "$demo/res"
cp "$build/bin/tallemor_launcher" "$demo/tallemor_launcher"
cp "$build/bin/res/launcher.ico" "$demo/res/launcher.ico"
cp "$build/tools/stand_in_client/stand_in_client" "$demo/qorvex.exe"

service_log="$demo/account_service.log"
"$build/tools/account_service/tallemor-account-service" \
  --seed tools/account_service/demo_accounts.json >"$service_log" 2>&1 &
service_pid=$!
update_pid=""
trap 'kill "$service_pid" $update_pid 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# wait_for_address NAME PID LOG KEY: prints the address a server writes as
# "KEY=address" to its log once it listens; gives up when it dies or is silent.
wait_for_address() {
  tries=0
  while :; do
    address="$(sed -n "s/^$4=//p" "$3")"
    if [ -n "$address" ]; then
      printf '%s\n' "$address"
      return 0
    fi
    if ! kill -0 "$2" 2>/dev/null; then
      echo "The $1 did not start:" >&2
      cat "$3" >&2
      return 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "The $1 did not report its address." >&2
      return 1
    fi
    sleep 0.1
  done
}

api_url="$(wait_for_address "account service" "$service_pid" "$service_log" accountApiUrl)"
printf 'accountApiUrl=%s\n' "$api_url" >"$demo/launcher.properties"

# The published build: the installation has "demo-1", the server offers
# "demo-2" as an archive of a few megabytes, sent at about 1.5 MB/s.
published="$demo/published"
content="$demo/published-content"
mkdir -p "$published" "$content/maps"
printf 'demo-1\n' >"$demo/version.txt"
printf 'demo-2\n' >"$content/version.txt"
printf 'demo-2\n' >"$published/version.txt"
printf 'Maps of the demo update.\n' >"$content/maps/README.txt"
head -c 6000000 /dev/urandom >"$content/maps/world.map"
(cd "$content" && zip -qr "$published/game.zip" .)
rm -rf "$content"

update_log="$demo/update_server.log"
"$build/tools/update_server/tallemor-update-server" --root "$published" --rate 1500000 >"$update_log" 2>&1 &
update_pid=$!
update_url="$(wait_for_address "update server" "$update_pid" "$update_log" baseUrl)"
printf 'versionFileUrl=%sversion.txt\ngameArchiveUrl=%sgame.zip\n' "$update_url" "$update_url" >>"$demo/launcher.properties"

cat <<INFO

Demo installation: $demo
Account service:   $api_url
Update server:     $update_url (version demo-2, game.zip)
Sign in with       email    demo@example.net
                   password tallemor-demo
PLAY first brings the installation from demo-1 to demo-2 (watch the progress
window), then starts the stand-in client, which records its arguments in
$demo/qorvex_arguments.jsonl. A second PLAY finds the installation up to date.

INFO

"$demo/tallemor_launcher"
