#!/bin/sh
# Installs every Debian 12 package needed to build, test and run the launcher.
# Safe to run again; works as root or through sudo.
set -eu

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

PACKAGES="
build-essential cmake ninja-build pkg-config git
clang-14 libfuzzer-14-dev
libgtest-dev libgmock-dev
libcurl4-openssl-dev libssl-dev openssl ca-certificates
libzip-dev zlib1g-dev unzip zip p7zip-full curl nginx-light
libsodium-dev minisign libdeflate-dev
nlohmann-json3-dev libcpp-httplib-dev
libsecret-1-dev libglib2.0-dev gnome-keyring dbus dbus-x11 libsecret-tools
qt6-base-dev qt6-base-dev-tools libgl-dev libglx-dev libqt6svg6
xvfb xauth x11-apps imagemagick xdotool
fonts-open-sans fonts-dejavu-core fontconfig libfontconfig-dev
e2fsprogs procps
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev patch xz-utils
autoconf automake libtool
file desktop-file-utils python3 osslsigncode
locales
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
