#!/bin/sh
# Builds Qt for the Windows (mingw-w64) launcher from Debian's qt6-base
# source package: shared Core, Gui, Widgets and Test (for the windows' test
# suite), the Windows and offscreen platform plugins, the Windows styles and
# the ICO image plugin, with Qt's bundled zlib, libpng,
# PCRE2, HarfBuzz, FreeType and double-conversion. Qt's host tools (moc, rcc, uic) are
# the host's own Qt of the same version.
#
# Shared, not static: the launcher then ships Qt's DLLs, replaceable by the
# player, which is what the LGPL asks of a program that does not publish its
# object files. The C++ and GCC runtimes are linked into them (static runtime),
# so no generic runtime DLL lands beside the game, where a game built with the
# same compiler would load it, or carry its own copy over it. (Qt's own
# static-runtime switch is for static builds only; linking every Qt DLL with
# -static does the same for a shared one.)
#
# The one change to Qt's source is kept as a patch, with the source package's
# name and checksum, in share/licenses/qt for the package's notices.
#
# The result is cached under ~/.cache/tallemor/windows-deps/qt/<key> (the key
# names the source version, the compiler and this recipe) and reused when
# present; .../qt/current points at the one in use.
#
# Usage: tools/setup-windows-qt.sh [--cached-only]
#   prints the prefix on the last line. --cached-only never builds: without
#   the cached build for the current key it prints nothing and exits with 3,
#   so the test command can skip what needs Qt instead of spending an hour.
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)
cached_only=no
case "${1:-}" in
  "") ;;
  --cached-only) cached_only=yes ;;
  *) echo "usage: tools/setup-windows-qt.sh [--cached-only]" >&2; exit 2 ;;
esac
not_cached=3

recipe=2
cache=${TALLEMOR_WINDOWS_DEPS_CACHE:-$HOME/.cache/tallemor/windows-deps}
triplet=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)
host_qt_version=$(dpkg-query -W -f '${Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$host_qt_version" ] || { echo "The host's Qt (qt6-base-dev) is needed for moc, rcc and uic" >&2; exit 1; }

mkdir -p "$cache/qt"
. "$project/tools/windows-apt.sh"

if apt_private apt-get -qq update >"$apt_dir/update.log" 2>&1; then
  version=$(source_version qt6-base)
  case "$version" in
    qt6-base_"${host_qt_version%%+*}"*) ;;
    *) echo "Qt's source ($version) and the host's Qt ($host_qt_version) differ; moc and rcc must match" >&2; exit 1 ;;
  esac
  compiler=$($triplet-g++-posix -dumpfullversion 2>/dev/null || $triplet-g++-posix -dumpversion)
  key=$(printf 'recipe %s;gcc %s;%s' "$recipe" "$compiler" "$version" | sha256sum | cut -c1-16)
elif [ -e "$cache/qt/current/.complete" ]; then
  echo "Debian's source lists could not be fetched; reusing $(readlink -f "$cache/qt/current")" >&2
  echo "$cache/qt/current/prefix"
  exit 0
elif [ "$cached_only" = yes ]; then
  exit "$not_cached"
else
  cat "$apt_dir/update.log" >&2
  exit 1
fi

build_root=$cache/qt/$key
prefix=$build_root/prefix
if [ -e "$build_root/.complete" ]; then
  ln -sfn "$build_root" "$cache/qt/current"
  echo "Qt for Windows up to date: $version" >&2
  echo "$cache/qt/current/prefix"
  exit 0
fi
[ "$cached_only" = no ] || exit "$not_cached"

echo "Building Qt for Windows ($version); this takes a while" >&2
rm -rf "$build_root"
mkdir -p "$build_root/sources" "$prefix"
started=$(date +%s)
cd "$build_root/sources"
apt_private apt-get source -qq qt6-base >"$build_root/sources.log" 2>&1 || { cat "$build_root/sources.log" >&2; exit 1; }
source_dir=$(ls -d qt6-base-*/)

# With OpenGL off, Qt 6.4.2 still turns on dynamic OpenGL for Windows, and the
# platform plugin's window code then names OpenGL classes that aren't built.
changed=src/plugins/platforms/windows/qwindowswindow.cpp
cp "$source_dir/$changed" "$build_root/qwindowswindow.cpp.orig"
sed -i '/^static inline bool isSoftwareGl()$/,/^}$/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  "$source_dir/$changed"
mkdir -p "$prefix/share/licenses/qt"
(cd "$build_root" && diff -u --label "a/$changed" --label "b/$changed" qwindowswindow.cpp.orig "sources/$source_dir$changed") \
  >"$prefix/share/licenses/qt/qt-windows-opengl-off.patch" || true
grep -q '^+#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)$' "$prefix/share/licenses/qt/qt-windows-opengl-off.patch" ||
  { echo "The change to Qt's source no longer applies" >&2; exit 1; }
{
  echo "Debian source package: $version"
  for file in *.dsc *.orig.tar.* *.debian.tar.*; do
    [ -f "$file" ] && echo "SHA-256 $(sha256sum "$file" | cut -d' ' -f1)  $file"
  done
} >"$prefix/share/licenses/qt/SOURCE.txt"

host_cmake_dir=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep '/Qt6/Qt6Config.cmake$' | head -n 1)")")
log=$build_root/qt.log
# Tablet support needs the Wacom SDK's headers, which Debian's tarball drops;
# with Direct2D off, DirectWrite 3 must go too or the platform plugin fails to
# link. FreeType is there for the offscreen platform the windows' tests use.
cmake -S "$source_dir" -B "$build_root/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_pkg_config=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF \
  -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static -DCMAKE_EXE_LINKER_FLAGS=-static \
  >"$log" 2>&1 &&
cmake --build "$build_root/build" -j "$jobs" >>"$log" 2>&1 &&
cmake --install "$build_root/build" >>"$log" 2>&1 ||
{ tail -n 60 "$log" >&2; echo "Building Qt for Windows failed; log: $log" >&2; exit 1; }

# No generic runtime DLL may be needed by what is shipped.
for dll in "$prefix"/bin/Qt6*.dll "$prefix"/plugins/*/*.dll; do
  if $triplet-objdump -p "$dll" | grep -qiE 'DLL Name: (libstdc\+\+-6|libgcc_s_seh-1|libwinpthread-1|zlib1)\.dll'; then
    echo "$dll still needs a runtime DLL" >&2; exit 1
  fi
done

# Licence texts for the package's notices.
for text in LGPL-3.0-only GPL-2.0-only GPL-3.0-only Qt-GPL-exception-1.0; do
  cp "$source_dir/LICENSES/$text.txt" "$prefix/share/licenses/qt/"
done
for third in zlib libpng pcre2 harfbuzz-ng double-conversion md4c freetype; do
  for text in "$source_dir/src/3rdparty/$third"/LICEN[CS]E* "$source_dir/src/3rdparty/$third"/COPYING*; do
    if [ -f "$text" ]; then cp "$text" "$prefix/share/licenses/qt/$third-$(basename "$text")"; fi
  done
done

rm -rf "$build_root/sources" "$build_root/build"
echo "$version" > "$build_root/version.txt"
echo "$(( $(date +%s) - started ))" > "$build_root/build-seconds.txt"
touch "$build_root/.complete"
ln -sfn "$build_root" "$cache/qt/current"
echo "Qt for Windows built in $(( $(date +%s) - started )) s: $prefix" >&2
echo "$cache/qt/current/prefix"
