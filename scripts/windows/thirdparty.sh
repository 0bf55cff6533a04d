#!/usr/bin/env bash
# Builds the third-party libraries of the Windows programs for x86_64-w64-mingw32 from
# Debian's own source packages, each into a folder of the cache named after the library, its
# Debian version and a hash of its recipe. A folder that exists is reused as it is, so a
# second run costs seconds. Prints, as its last line, the colon-separated list of prefixes.
#
#   bash scripts/windows/thirdparty.sh [LIBRARY ...]    (default: all, Qt first)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/env.sh"

jobs="$(nproc)"
patches="$root/scripts/windows/patches"
cc="$TESSEL_WIN_TRIPLET-gcc-posix"
mingw_sysroot="/usr/$TESSEL_WIN_TRIPLET"

# Common CMake arguments of the CMake-built libraries: static, release, our toolchain.
cmake_static() {
  cmake -S "$1" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY="$mingw_sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw_sysroot/include" \
    "${@:2}"
  cmake --build "$work/build" -j "$jobs"
  cmake --install "$work/build"
}

# Qt's own build runs in the cache, and its installed qt.toolchain.cmake names the toolchain
# file it was built with: a copy inside the prefix stays valid after the clone is gone.
recipe_qtbase() {
  mkdir -p "$prefix/share"
  cp "$toolchain" "$prefix/share/mingw64-toolchain.cmake"
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/share/mingw64-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
    -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  cmake --build "$work/build" -j "$jobs"
  cmake --install "$work/build"
}

recipe_expat() {
  cmake_static "$src/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=ON
}

recipe_libzip() {
  cmake_static "$src" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
}

# Its MD5 serves only to share identical images, which the result workbook has none of; the
# bundled MD5 would also clash with OpenSSL's in the window program.
recipe_libxlsxwriter() {
  cmake_static "$src" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF \
    -DUSE_NO_MD5=ON
}

recipe_curl() {
  cmake_static "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON
}

recipe_googletest() {
  cmake_static "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# OpenSSL serves the version check's HMAC only, so its libraries are enough.
recipe_openssl() {
  (cd "$src" && ./Configure mingw64 no-shared no-tests no-module \
    --cross-compile-prefix="$TESSEL_WIN_TRIPLET-" --prefix="$prefix" --libdir=lib &&
    make -j "$jobs" build_libs && make install_dev)
}

# Debian has no iconv for MinGW; glib's source carries the public-domain win_iconv, which
# FreeXL needs for the text of old workbooks, with the locale_charset that FreeXL's configure
# asks for. The two headers declare what they define.
recipe_win_iconv() {
  mkdir -p "$prefix/include" "$prefix/lib"
  "$cc" -O2 -c "$src/glib/win_iconv.c" -o "$work/win_iconv.o"
  cat >"$work/locale_charset.c" <<'SOURCE'
#include <stdio.h>
#include <windows.h>
const char *locale_charset(void)
{
    static char name[16];
    snprintf(name, sizeof name, "CP%u", GetACP());
    return name;
}
SOURCE
  "$cc" -O2 -c "$work/locale_charset.c" -o "$work/locale_charset.o"
  "$TESSEL_WIN_TRIPLET-ar" rcs "$prefix/lib/libiconv.a" "$work/win_iconv.o" \
    "$work/locale_charset.o"
  cat >"$prefix/include/iconv.h" <<'HEADER'
#ifndef TESSEL_WIN_ICONV_H
#define TESSEL_WIN_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
             size_t *outbytesleft);
#ifdef __cplusplus
}
#endif
#endif
HEADER
  cat >"$prefix/include/localcharset.h" <<'HEADER'
#ifndef TESSEL_WIN_LOCALCHARSET_H
#define TESSEL_WIN_LOCALCHARSET_H
const char *locale_charset(void);
#endif
HEADER
}

recipe_freexl() {
  local iconv
  iconv="$(build_library win_iconv)"
  (cd "$src" && ./configure --host="$TESSEL_WIN_TRIPLET" --prefix="$prefix" \
    --disable-shared --enable-static CC="$cc" CPPFLAGS="-I$iconv/include" \
    LDFLAGS="-L$iconv/lib" && make -j "$jobs" && make install)
  # Linking FreeXL statically needs the iconv it was built with; its pkg-config file says so.
  cp "$iconv/lib/libiconv.a" "$prefix/lib/"
  cp "$iconv/include/iconv.h" "$prefix/include/"
  sed -i 's/^Libs: .*/& -liconv/' "$prefix/lib/pkgconfig/freexl.pc"
}

# Header-only libraries are architecture-free: Debian's installed headers serve as they are.
recipe_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  ln -s /usr/include/boost "$prefix/include/boost"
  ln -s /usr/include/nlohmann "$prefix/include/nlohmann"
  ln -s /usr/include/date "$prefix/include/date"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

source_package_of() {
  case "$1" in
    qtbase) echo qt6-base ;;
    win_iconv) echo glib2.0 ;;
    headers) echo "" ;;
    *) echo "$1" ;;
  esac
}

# The newest version of a source package that the archive still serves (a security update
# may be listed before its files reach the mirror).
fetch_source() {
  local package="$1" dest="$2" version
  for version in $(apt-cache showsrc "$package" | awk '/^Version:/{print $2}' |
    sort -r -V -u); do
    if (cd "$dest" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      echo "$version"
      return 0
    fi
  done
  echo "no source of $package could be fetched (is a deb-src entry present?)" >&2
  return 1
}

recipe_key() {
  local name="$1"
  {
    declare -f "recipe_$name" cmake_static
    cat "$toolchain"
    [[ -d $patches ]] && cat "$patches"/"$name"-*.patch 2>/dev/null || true
  } | sha256sum | cut -c1-12
}

# Builds one library unless a finished folder for its recipe exists; echoes its prefix.
build_library() {
  local name="$1" package key existing
  package="$(source_package_of "$name")"
  key="$(recipe_key "$name")"
  existing="$(find "$TESSEL_WIN_CACHE" -maxdepth 1 -type d -name "$name-*-$key" 2>/dev/null |
    head -n 1)"
  if [[ -n $existing && -f $existing/.complete ]]; then
    echo "$existing"
    return 0
  fi
  # Recipes read work, src and prefix; locals keep a nested build (FreeXL's iconv) apart.
  local work src prefix version
  work="$(mktemp -d "$TESSEL_WIN_CACHE/.work-$name-XXXXXX")"
  if [[ -n $package ]]; then
    version="$(fetch_source "$package" "$work")"
    src="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  else
    version=debian12
  fi
  # Installed files may name their prefix (pkg-config, libtool), so the build installs into
  # the final folder; the marker file written last tells a finished folder from a broken one.
  prefix="$TESSEL_WIN_CACHE/$name-${version//[:~+]/_}-$key"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  local patch
  for patch in "$patches"/"$name"-*.patch; do
    [[ -f $patch ]] && patch -d "$src" -p1 --quiet <"$patch"
  done
  echo "building $name $version for Windows" >&2
  local started=$SECONDS
  # A subshell of its own, so that the first failing step of a recipe ends it.
  local status=0
  (
    set -e
    "recipe_$name"
  ) >"$work/build.log" 2>&1 || status=$?
  if ((status)); then
    tail -n 40 "$work/build.log" >&2
    echo "building $name failed; the log is $work/build.log" >&2
    return 1
  fi
  touch "$prefix/.complete"
  rm -rf "$work"
  # Builds of this library by an older recipe or version are of no more use.
  find "$TESSEL_WIN_CACHE" -mindepth 1 -maxdepth 1 -type d -name "$name-*" \
    ! -path "$prefix" -exec rm -rf {} +
  echo "built $name in $((SECONDS - started)) s" >&2
  echo "$prefix"
}

ensure_deb_src() {
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then return 0; fi
  local list=/etc/apt/sources.list.d/tessel-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/tessel-deb-src.list
  fi
  apt-get update -q >/dev/null
}

toolchain="$TESSEL_WIN_TOOLCHAIN"
mkdir -p "$TESSEL_WIN_CACHE"
ensure_deb_src

libraries=("$@")
((${#libraries[@]})) ||
  libraries=(qtbase headers expat libzip libxlsxwriter freexl curl openssl googletest)
prefixes=()
for library in "${libraries[@]}"; do
  prefixes+=("$(build_library "$library")")
done
(
  IFS=:
  echo "${prefixes[*]}"
)
