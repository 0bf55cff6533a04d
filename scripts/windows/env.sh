# Names shared by the Windows build scripts; sourced, not run.
# The third-party builds live outside the clone, one folder per library, version and recipe,
# so that a fresh clone on the same machine rebuilds only the project.
TESSEL_WIN_TRIPLET=x86_64-w64-mingw32
TESSEL_WIN_CACHE="${TESSEL_WIN_CACHE:-/var/cache/tessel-win64}"
TESSEL_WIN_BUILD="${TESSEL_WIN_BUILD:-$root/build-win64}"
TESSEL_WIN_TOOLCHAIN="$root/cmake/mingw64-toolchain.cmake"
