#!/bin/sh
# Starts an unlocked gnome-keyring Secret Service on the current D-Bus session
# bus, then runs the given command. Meant to run under dbus-run-session.
set -eu
: "${DBUS_SESSION_BUS_ADDRESS:?run this under dbus-run-session}"
# The keyring lives in a throw-away home so tests never touch a real keyring.
KEYRING_HOME="$(mktemp -d)"
trap 'rm -rf "$KEYRING_HOME"' EXIT
mkdir -p "$KEYRING_HOME/.local/share/keyrings"
# A throw-away keyring unlocked with a random password nobody needs to know.
KEYRING_PASSWORD="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
eval "$(printf '%s\n' "$KEYRING_PASSWORD" | HOME="$KEYRING_HOME" XDG_DATA_HOME="$KEYRING_HOME/.local/share" \
  gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL 2>/dev/null || true
"$@"
