#!/usr/bin/env bash
# A whole job with tessel-query: installs what is needed, builds, starts the portal stand-in,
# looks up every person of a sample workbook in a headless browser and prints the result.
#
#   bash scripts/demo.sh [sample workbook]     (default demo/persons-plain-header.xlsx)
#
# Everything the run writes (browser profile, result workbook) goes to a demo home folder,
# $TESSEL_DEMO_HOME (default /tmp/tessel-demo-cli); the browser it started is closed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
demo_home="${TESSEL_DEMO_HOME:-/tmp/tessel-demo-cli}"
input="${1:-$root/demo/persons-plain-header.xlsx}"
output="$demo_home/result.xlsx"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-fixtures.sh"
cmake -S "$root" -B "$build" -G Ninja -DTESSEL_WERROR=ON >/dev/null
cmake --build "$build" --target tessel-query -j "$(nproc)"
mkdir -p "$demo_home"
rm -f "$output"

portal_out="$(mktemp)"
node "$root/tests/portal/portal-server.js" --no-login >"$portal_out" &
portal_pid=$!
stop() {
  trap - INT TERM EXIT
  kill "$portal_pid" 2>/dev/null || true
  pkill -f -- "--user-data-dir=$demo_home/" 2>/dev/null || true
  rm -f "$portal_out"
}
trap stop INT TERM EXIT
for _ in $(seq 100); do [[ -s $portal_out ]] && break; sleep 0.1; done
portal="$(head -n 1 "$portal_out")"
[[ -n $portal ]] || { echo "the portal stand-in did not start" >&2; exit 1; }
port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

echo "portal stand-in: $portal"
echo "persons:         $input"
echo
status=0
HOME="$demo_home" "$build/tessel_analyzer/cli/tessel-query" --headless --unit \
  --portal-origin "$portal" --port "$port" --input "$input" --output "$output" || status=$?
echo
if [[ -f $output ]]; then
  echo "result workbook: $output"
  /usr/bin/python3 - "$output" <<'PY'
import sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1], read_only=True).worksheets[0]
for row in sheet.iter_rows(values_only=True):
    print(" | ".join("" if value is None else str(value) for value in row))
PY
fi
exit "$status"
