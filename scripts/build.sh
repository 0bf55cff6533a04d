#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TESSEL_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DTESSEL_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
