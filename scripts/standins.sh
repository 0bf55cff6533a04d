#!/usr/bin/env bash
# Starts the portal stand-in and the vendor-service stand-in by hand, prints their
# addresses and runs until Ctrl-C, which stops both.
#
#   bash scripts/standins.sh [--portal-port N] [--vendor-port N] [--no-login] [--data FILE]
#
# Without ports both pick free ones. The portal asks for a login (any mobile number and
# code will do) unless --no-login is given; --data names another scenario file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
portal_dir="$root/tests/portal"

portal_args=()
vendor_args=()
while (($#)); do
  case "$1" in
    --portal-port) portal_args+=(--port "${2:?--portal-port needs a port}"); shift 2 ;;
    --vendor-port) vendor_args+=(--port "${2:?--vendor-port needs a port}"); shift 2 ;;
    --data) portal_args+=(--data "${2:?--data needs a file}"); shift 2 ;;
    --no-login) portal_args+=(--no-login); shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done

command -v node >/dev/null || { echo "node is missing: run scripts/install-deps.sh first" >&2; exit 1; }
# install-fixtures.sh reinstalls node_modules from scratch whenever it runs, which would pull
# the packages from under a test that is using them; so ask it only when one is missing.
for needed in vue/dist/vue.min.js element-ui/lib/index.js; do
  [[ -f $portal_dir/node_modules/$needed ]] || { bash "$root/scripts/install-fixtures.sh"; break; }
done

work="$(mktemp -d)"
pids=()
stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop INT TERM EXIT

node "$portal_dir/portal-server.js" "${portal_args[@]+"${portal_args[@]}"}" >"$work/portal.out" &
pids+=($!)
node "$portal_dir/vendor-server.js" "${vendor_args[@]+"${vendor_args[@]}"}" >"$work/vendor.out" &
pids+=($!)

# The first line each program prints is its origin.
origin_of() {
  local file=$1 pid=$2
  for _ in $(seq 100); do
    if [[ -s $file ]]; then head -n 1 "$file"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
portal="$(origin_of "$work/portal.out" "${pids[0]}")" || { echo "the portal stand-in did not start" >&2; exit 1; }
vendor="$(origin_of "$work/vendor.out" "${pids[1]}")" || { echo "the vendor stand-in did not start" >&2; exit 1; }

cat <<INFO
Portal stand-in:          $portal/#/Home
  portal origin:          $portal   (tessel-query --portal-origin $portal)
  control endpoint:       $portal/__control/state
Vendor-service stand-in:  $vendor   (TESSEL_UPDATE_SERVER_URL=$vendor)
  requests received:      $vendor/__control/requests
Sample person workbooks:  $root/demo/
The control endpoints are described in tests/portal/README.md. Ctrl-C stops both.
INFO
wait
