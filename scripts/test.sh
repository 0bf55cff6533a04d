#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-fixtures.sh"
bash "$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --no-tests=error -j "${TESSEL_TEST_JOBS:-2}" "$@"
