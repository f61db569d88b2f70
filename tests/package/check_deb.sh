#!/bin/sh
# Makes the .deb of a build tree, unpacks it into a scratch root and checks
# what a Linux desktop needs of it: the command on PATH leading to the
# launcher, the launcher's icon beside it, a desktop entry that
# desktop-file-validate accepts, the theme's icons, dependencies on the
# libraries the launcher links and a recommendation of wine.
# Usage: check_deb.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack could not make the package"
}
deb=$(ls "$scratch"/out/tallemor-launcher_*.deb)
root=$scratch/root
dpkg-deb -x "$deb" "$root"

[ -L "$root/usr/bin/tallemor-launcher" ] || fail "usr/bin/tallemor-launcher is not a link"
[ "$(readlink -f "$root/usr/bin/tallemor-launcher")" = "$root/usr/lib/tallemor-launcher/tallemor_launcher" ] ||
  fail "usr/bin/tallemor-launcher leads to $(readlink "$root/usr/bin/tallemor-launcher")"
[ -x "$root/usr/lib/tallemor-launcher/tallemor_launcher" ] || fail "the launcher is missing or not executable"
cmp -s "$root/usr/lib/tallemor-launcher/res/launcher.ico" "$(dirname "$0")/../../res/launcher.ico" ||
  fail "res/launcher.ico is not beside the launcher"

entry=$root/usr/share/applications/tallemor-launcher.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Name=Tallemor Launcher' "$entry" || fail "the entry's name"
grep -qx 'Exec=tallemor-launcher' "$entry" || fail "the entry's command"
grep -q '^Categories=.*Game;' "$entry" || fail "the entry is not in the Game category"
for size in 16 24 32 48 64 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tallemor-launcher.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is $(file -b "$icon")"
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libcurl4 libzip4 libsecret-1-0; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "wine" ] || fail "Recommends is not wine"
echo "the package holds the launcher, its desktop entry and icons"
