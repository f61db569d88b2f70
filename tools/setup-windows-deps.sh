#!/bin/sh
# Builds the libraries of the Windows (mingw-w64) build from Debian's source
# packages: curl with Schannel, libzip, libsodium, libdeflate, GoogleTest and the
# cpp-httplib header, plus the host's nlohmann/json headers. zlib is Debian's libz-mingw-w64-dev.
#
# The result is cached under ~/.cache/tallemor/windows-deps/<key>, the key
# naming every source version, the compiler and this recipe, and reused when
# present; ~/.cache/tallemor/windows-deps/current points at the prefix in use.
# Debian's deb-src lists are enabled in a private apt configuration there;
# the machine's own apt sources are never touched.
#
# Usage: tools/setup-windows-deps.sh        (prints the prefix on the last line)
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)

# Bump when the build flags below change: a new key, a new build.
recipe=2
cache=${TALLEMOR_WINDOWS_DEPS_CACHE:-$HOME/.cache/tallemor/windows-deps}
triplet=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

mkdir -p "$cache"
. "$project/tools/windows-apt.sh"

packages="curl libzip libsodium libdeflate googletest cpp-httplib"
if apt_private apt-get -qq update >"$apt_dir/update.log" 2>&1; then
  versions=""
  for package in $packages; do
    versions="$versions $(source_version "$package")"
  done
  compiler=$($triplet-g++-posix -dumpfullversion 2>/dev/null || $triplet-g++-posix -dumpversion)
  key=$(printf 'recipe %s;gcc %s;%s' "$recipe" "$compiler" "$versions" | sha256sum | cut -c1-16)
elif [ -e "$cache/current/.complete" ]; then
  echo "Debian's source lists could not be fetched; reusing $(readlink -f "$cache/current")" >&2
  echo "$cache/current/prefix"
  exit 0
else
  cat "$apt_dir/update.log" >&2
  exit 1
fi

build_root=$cache/$key
prefix=$build_root/prefix
if [ -e "$build_root/.complete" ]; then
  ln -sfn "$build_root" "$cache/current"
  echo "Windows libraries up to date:$versions" >&2
  echo "$cache/current/prefix"
  exit 0
fi

echo "Building the Windows libraries:$versions" >&2
rm -rf "$build_root"
mkdir -p "$build_root/sources" "$prefix"
started=$(date +%s)
cd "$build_root/sources"
apt_private apt-get source -qq $packages >"$build_root/sources.log" 2>&1 || { cat "$build_root/sources.log" >&2; exit 1; }

toolchain="$project/cmake/mingw-w64-x86_64.cmake"
cmake_build() {
  name=$1
  source=$2
  shift 2
  cmake -S "$source" -B "$build_root/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALLEMOR_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$build_root/$name.log" 2>&1 &&
  cmake --build "$build_root/build-$name" -j "$jobs" >>"$build_root/$name.log" 2>&1 &&
  cmake --install "$build_root/build-$name" >>"$build_root/$name.log" 2>&1 ||
  { tail -n 60 "$build_root/$name.log" >&2; echo "Building $name for Windows failed; log: $build_root/$name.log" >&2; exit 1; }
}

# curl: Debian's patches stay applied except the two that only rename the
# library for its GnuTLS and NSS flavours. The launcher speaks HTTP and HTTPS
# only, so every other protocol is left out.
curl_source=$(ls -d curl-*/)
for flavour in 99_nss.patch 90_gnutls.patch; do
  if [ -f "$curl_source/debian/patches/$flavour" ]; then
    patch -R -s -p1 -d "$curl_source" < "$curl_source/debian/patches/$flavour"
  fi
done
cmake_build curl "$curl_source" \
  -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DENABLE_UNICODE=ON -DUSE_WIN32_IDN=ON -DUSE_LIBIDN2=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATIC_CRT=OFF -DENABLE_MANUAL=OFF

cmake_build libzip "$(ls -d libzip-*/)" \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# The prefix holds static libraries only: a user of libzip links its
# dependencies too and must not expect a DLL.
static_pkg_config() {
  pc=$prefix/lib/pkgconfig/$1.pc
  private=$(sed -n -e 's/^Libs.private:[[:space:]]*//p' "$pc")
  sed -i -e "s|^Libs:\(.*\)\$|Libs:\1 $private|" -e "s|^Cflags:\(.*\)\$|Cflags:\1 $2|" "$pc"
}
static_pkg_config libzip -DZIP_STATIC

# libsodium (autotools, generated here as Debian's build does): a static
# library whose headers must not ask for DLL imports (SODIUM_STATIC). Without
# the stack protector, so a user needs no libssp.
sodium_source=$(ls -d libsodium-*/)
(
  cd "$sodium_source" &&
  autoreconf -fi &&
  ./configure --host=$triplet CC=$triplet-gcc-posix --prefix="$prefix" \
    --disable-shared --enable-static --disable-ssp &&
  make -j "$jobs" &&
  make install
) >"$build_root/libsodium.log" 2>&1 ||
{ tail -n 60 "$build_root/libsodium.log" >&2; echo "Building libsodium for Windows failed; log: $build_root/libsodium.log" >&2; exit 1; }
static_pkg_config libsodium -DSODIUM_STATIC

# libdeflate (its own Makefile): the static library only, without the
# DLL-import declarations its header makes for a DLL build.
deflate_source=$(ls -d libdeflate-*/)
(
  cd "$deflate_source" &&
  make -j "$jobs" CC=$triplet-gcc-posix AR=$triplet-ar libdeflatestatic.lib &&
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" &&
  cp libdeflatestatic.lib "$prefix/lib/libdeflate.a" &&
  cp libdeflate.h "$prefix/include/"
) >"$build_root/libdeflate.log" 2>&1 ||
{ tail -n 60 "$build_root/libdeflate.log" >&2; echo "Building libdeflate for Windows failed; log: $build_root/libdeflate.log" >&2; exit 1; }
deflate_version=$(echo "$deflate_source" | sed -e 's/^libdeflate-//' -e 's:/$::')
cat > "$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: $deflate_version
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC

cmake_build googletest "$(ls -d googletest-*/)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

# Header-only libraries: cpp-httplib as its authors ship it (one header),
# nlohmann/json from the host package (same headers on every platform).
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/cmake"
cp "$(ls -d cpp-httplib-*/)httplib.h" "$prefix/include/httplib.h"
httplib_version=$(ls -d cpp-httplib-*/ | sed -e 's/^cpp-httplib-//' -e 's/+.*//' -e 's:/$::')
cat > "$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: $httplib_version
Cflags: -I\${includedir}
Libs: -lws2_32 -lcrypt32
PC
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

# Licence texts, for the notices of what is built from them.
mkdir -p "$prefix/share/licenses"
cp "$curl_source/COPYING" "$prefix/share/licenses/curl.txt"
cp "$(ls -d libzip-*/)LICENSE" "$prefix/share/licenses/libzip.txt"
cp "${sodium_source}LICENSE" "$prefix/share/licenses/libsodium.txt"
cp "${deflate_source}COPYING" "$prefix/share/licenses/libdeflate.txt"
cp "$(ls -d googletest-*/)LICENSE" "$prefix/share/licenses/googletest.txt"
cp "$(ls -d cpp-httplib-*/)LICENSE" "$prefix/share/licenses/cpp-httplib.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$prefix/share/licenses/nlohmann-json.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licenses/zlib.txt"

rm -rf "$build_root/sources" "$build_root"/build-*
printf '%s\n' "$versions" > "$build_root/versions.txt"
touch "$build_root/.complete"
ln -sfn "$build_root" "$cache/current"
echo "Windows libraries built in $(( $(date +%s) - started )) s: $prefix" >&2
echo "$cache/current/prefix"
