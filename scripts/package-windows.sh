#!/usr/bin/env bash
# Builds the 64-bit Windows package on this Debian machine, as root:
#   dist/tessel-analyzer-<version>-win64.zip    one folder with both programs, their DLLs
#                                               and Qt plugins, and the staff read-me
#   dist/tessel-analyzer-<version>-setup.exe    a per-user NSIS installer of the same folder
# Third-party libraries are built once into the cache (see scripts/windows/thirdparty.sh);
# later runs rebuild only the project, in build-win64/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/windows/env.sh"

bash "$root/scripts/windows/install-deps.sh"
prefixes="$(bash "$root/scripts/windows/thirdparty.sh" | tail -n 1)"
export TESSEL_WIN_PREFIXES="$prefixes"
qt_prefix="$(tr ':' '\n' <<<"$prefixes" | grep '/qtbase-')"

# Tests run under Wine as on a Chinese Windows (ANSI code page 936), see the emulator below.
# The pkg-config files of the cross-built libraries, never the machine's own.
export PKG_CONFIG_LIBDIR
PKG_CONFIG_LIBDIR="$(tr ':' '\n' <<<"$prefixes" | sed 's|$|/lib/pkgconfig|' | paste -sd:)"
PKG_CONFIG_LIBDIR+=":/usr/$TESSEL_WIN_TRIPLET/lib/pkgconfig"

# CMake keeps what it found of the libraries; when a library was rebuilt into another folder,
# the project is configured afresh.
fresh=()
if [[ "$(cat "$TESSEL_WIN_BUILD/thirdparty-prefixes" 2>/dev/null)" != "$prefixes" ]]; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$root" -B "$TESSEL_WIN_BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TESSEL_WIN_TOOLCHAIN" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DTESSEL_WERROR=ON -DTESSEL_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=env;LC_ALL=zh_CN.UTF-8;LANG=zh_CN.UTF-8;wine" >/dev/null
echo "$prefixes" >"$TESSEL_WIN_BUILD/thirdparty-prefixes"
cmake --build "$TESSEL_WIN_BUILD" -j "$(nproc)"

version="$(sed -n 's/^project(tessel_analyzer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
bash "$root/scripts/windows/stage.sh" "$version" "$qt_prefix"
