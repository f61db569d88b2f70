#!/bin/sh
# Runs the launcher on this desktop against a local demo environment:
# - installs the packages and builds the release preset;
# - starts the reference account service on 127.0.0.1 with the demo account
#   of tools/account_service/demo_accounts.json;
# - prepares the demo installation folder "demo/" (launcher.properties
#   pointing at that service, a stand-in qorvex.exe that records the
#   arguments it is started with in demo/qorvex_arguments.jsonl, the launcher
#   and its icon);
# - starts the launcher from there and stops the service when it closes.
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
cmake --build --preset release --target tallemor_launcher tallemor-account-service stand_in_client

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
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# The service prints the address to configure once it listens.
api_url=""
tries=0
while [ -z "$api_url" ]; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "The account service did not start:" >&2
    cat "$service_log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "The account service did not report its address." >&2
    exit 1
  fi
  sleep 0.1
  api_url="$(sed -n 's/^accountApiUrl=//p' "$service_log")"
done
printf 'accountApiUrl=%s\n' "$api_url" >"$demo/launcher.properties"

cat <<INFO

Demo installation: $demo
Account service:   $api_url
Sign in with       email    demo@example.net
                   password tallemor-demo
PLAY starts the stand-in client, which records its arguments in
$demo/qorvex_arguments.jsonl.

INFO

"$demo/tallemor_launcher"
