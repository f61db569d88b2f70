#!/bin/sh
# Builds the launcher for Windows and packs what a player downloads:
#   dist/tallemor-launcher-<version>-win64.zip
# the launcher, exactly the DLLs and Qt plugins it loads, its icon, a README
# for players and the licence notices of every library inside. Unzipped into
# the game's folder (next to qorvex.exe), it is ready to run.
#
# Works from a fresh clone on Debian 12: installs the packages, builds the
# Windows libraries and Qt into their caches (Qt takes long the first time).
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)

./tools/setup-debian.sh
TALLEMOR_WINDOWS_DEPS=$(./tools/setup-windows-deps.sh | tail -n 1)
TALLEMOR_WINDOWS_QT=$(./tools/setup-windows-qt.sh | tail -n 1)
export TALLEMOR_WINDOWS_DEPS TALLEMOR_WINDOWS_QT

cmake --preset windows-package >/dev/null
cmake --build --preset windows-package --target tallemor_launcher
build=$project/build/windows-package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
triplet=x86_64-w64-mingw32
qt=$(readlink -f "$TALLEMOR_WINDOWS_QT")
deps=$(readlink -f "$TALLEMOR_WINDOWS_DEPS")
runtime_dir=$(dirname "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_dir=$(dirname "$(readlink -f "$($triplet-g++-posix -print-file-name=libwinpthread-1.dll)")")

stage=$build/package
rm -rf "$stage"
mkdir -p "$stage/res" "$stage/platforms" "$stage/styles" "$stage/imageformats" "$stage/licenses"
cp "$build/bin/tallemor_launcher.exe" "$stage/"
cp res/launcher.ico "$stage/res/"
# Qt's plugins, loaded by name rather than linked: the Windows platform, the
# native widget style and the reader of the window icon.
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/imageformats/"

# Every DLL the programs above import that is not part of Windows, found in
# Qt's or the compiler's folders, and the DLLs those import in turn.
imports() { $triplet-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
pending=$(find "$stage" -name '*.exe' -o -name '*.dll')
while [ -n "$pending" ]; do
  next=""
  for binary in $pending; do
    for dll in $(imports "$binary"); do
      [ -e "$stage/$dll" ] && continue
      for dir in "$qt/bin" "$runtime_dir" "$pthread_dir"; do
        if [ -e "$dir/$dll" ]; then
          cp "$dir/$dll" "$stage/$dll"
          next="$next $stage/$dll"
          break
        fi
      done
    done
  done
  pending=$next
done
# Generic runtime DLLs beside the game would be loaded by a game built with
# the same compiler, or overwritten by its own copies: the programs and Qt's
# DLLs carry their runtime instead.
for generic in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  if [ -e "$stage/$generic" ]; then
    echo "The package would ship $generic; the launcher and Qt must carry their runtime" >&2
    exit 1
  fi
done
# Nothing the player needs is debugging information.
find "$stage" -name '*.exe' -o -name '*.dll' | xargs $triplet-strip --strip-unneeded
# Signed when a certificate is given (see the script for how it is passed).
./tools/sign-windows.sh "$stage"

sed "s/@VERSION@/$version/" res/windows/README.txt | sed 's/$/\r/' > "$stage/README.txt"

# Licence texts and the notices that tie them to what is inside.
licenses=$stage/licenses
cp "$deps/share/licenses/curl.txt" "$deps/share/licenses/libzip.txt" "$deps/share/licenses/libsodium.txt" \
  "$deps/share/licenses/libdeflate.txt" "$deps/share/licenses/zlib.txt" "$deps/share/licenses/nlohmann-json.txt" "$licenses/"
mkdir -p "$licenses/qt"
cp "$qt/share/licenses/qt/"* "$licenses/qt/"
cp /usr/share/doc/fonts-open-sans/copyright "$licenses/open-sans.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$licenses/mingw-w64.txt"
qt_source=$(cat "$(dirname "$qt")/version.txt")
deps_sources=$(cat "$(dirname "$deps")/versions.txt")
cat > "$licenses/NOTICES.txt" <<NOTICES
Tallemor Launcher $version for Windows contains the following libraries.

Qt 6.4.2 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,
styles\\qwindowsvistastyle.dll, imageformats\\qico.dll) - GNU LGPL version 3
(qt/LGPL-3.0-only.txt, with the GPL it builds on: qt/GPL-3.0-only.txt).
Built as shared libraries, with the C++ runtime linked in, from Debian's
source package $qt_source
(https://deb.debian.org/debian/pool/main/q/qt6-base/; its files and their
SHA-256 sums are in qt/SOURCE.txt) with one change: the Windows platform
plugin's window code no longer names OpenGL classes when OpenGL is left out
(qt/qt-windows-opengl-off.patch, the whole change). The launcher loads them
at run time, so they can be replaced with another build of Qt 6.4 made with
the same compiler. Qt carries bundled code under its own
terms: zlib, libpng, PCRE2, HarfBuzz, FreeType, double-conversion and md4c
(qt/*-LICENSE*, qt/*-COPYING*, qt/*-LICENCE*).

libcurl (curl.txt), libzip (libzip.txt), libsodium (libsodium.txt),
libdeflate (libdeflate.txt) and nlohmann/json (nlohmann-json.txt), linked
into tallemor_launcher.exe, built
from Debian's source
packages:$deps_sources. zlib (zlib.txt), linked in as well, is Debian's
libz-mingw-w64 build.

The GCC runtime (libstdc++, libgcc), linked into tallemor_launcher.exe and
Qt's DLLs - GPL version 3 with the GCC Runtime Library Exception
(gcc-runtime.txt); winpthreads, linked in likewise - MIT-style licence
(mingw-w64.txt).

Open Sans (compiled into tallemor_launcher.exe as the fallback font) - Apache
License 2.0 (open-sans.txt).
NOTICES
find "$licenses" -name '*.txt' -exec sed -i 's/\r*$/\r/' {} +

mkdir -p dist
zip_file=$project/dist/tallemor-launcher-$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" .)
echo "Files in the package:" >&2
(cd "$stage" && find . -type f | sort | sed 's/^\.\//  /') >&2
echo "$zip_file ($(du -k "$zip_file" | cut -f1) KiB)"
