#!/usr/bin/env bash
# Installs what the program needs, builds it and starts the desktop client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: start it under a virtual one with  xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec "$build/app_gui/tessel-analyzer"
