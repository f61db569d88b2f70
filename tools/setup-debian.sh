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
apache2 lighttpd caddy varnish squid libfaketime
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

# The web servers, cache and proxy the updater's tests start themselves, each
# on a port of its own; installed, these packages would start (and enable) a
# system instance listening on port 80, 3128, 6081 and so on. A policy-rc.d
# keeps them from starting during the install, and the units they enabled are
# disabled again, so a fresh machine has no such service.
SERVICE_UNITS="apache2:apache2.service apache2:apache-htcacheclean.service lighttpd:lighttpd.service
caddy:caddy.service varnish:varnish.service varnish:varnishncsa.service squid:squid.service"

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\n# Written by tools/setup-debian.sh for the duration of its install.\nexit 101\n' |
      $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  if [ -n "$policy" ]; then
    $SUDO rm -f "$policy"
    trap - EXIT
  fi
  if [ -d /run/systemd/system ]; then
    for entry in $SERVICE_UNITS; do
      case " $missing " in
        *" ${entry%%:*} "*) $SUDO systemctl disable --now "${entry#*:}" >/dev/null 2>&1 || true ;;
      esac
    done
  fi
fi
