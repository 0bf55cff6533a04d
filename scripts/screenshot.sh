#!/usr/bin/env bash
# Makes the README's picture of the desktop client in the middle of a job anew, from the real
# window on a virtual display with the demo's portal stand-in (see scripts/window_shot.py).
#
#   bash scripts/screenshot.sh [OUT.png]     (default docs/window-in-a-job.png)
#
# Run it when the window changes. The program's browser port 11542 and instance port 47833
# must be free: close a running client first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/window-in-a-job.png}"

case "$out" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-fixtures.sh"
# What drives and photographs the window, as in the Windows tests.
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null ||
  [[ ! -x /usr/bin/convert ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends xdotool x11-apps imagemagick
fi
cmake -S "$root" -B "$build" -G Ninja -DTESSEL_WERROR=ON >/dev/null
cmake --build "$build" --target tessel-analyzer -j "$(nproc)"

mkdir -p "$(dirname "$out")"
/usr/bin/python3 "$root/scripts/window_shot.py" "$build/app_gui/tessel-analyzer" "$out"
