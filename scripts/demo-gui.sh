#!/usr/bin/env bash
# A whole job by hand: installs what is needed, builds the desktop client, starts the portal and
# vendor-service stand-ins and the client pointed at them, with the sample workbooks at hand.
#
#   bash scripts/demo-gui.sh [--no-login]
#
# The client keeps its settings, partial results and browser profile in a demo home folder
# ($TESSEL_DEMO_HOME, default /tmp/tessel-demo-home), not in yours. Closing the window stops
# the stand-ins too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build}"
demo_home="${TESSEL_DEMO_HOME:-/tmp/tessel-demo-home}"

standin_args=()
case "${1:-}" in
  "") ;;
  --no-login) standin_args+=(--no-login) ;;
  -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
esac

if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: the demo shows a window and a browser; run it on a desktop session." >&2
  exit 1
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DTESSEL_WERROR=ON >/dev/null
cmake --build "$build" --target tessel-analyzer -j "$(nproc)"

mkdir -p "$demo_home"
cp "$root"/demo/*.xlsx "$demo_home/"

info="$(mktemp)"
bash "$root/scripts/standins.sh" "${standin_args[@]+"${standin_args[@]}"}" >"$info" &
standins=$!
stop() {
  trap - INT TERM EXIT
  kill "$standins" 2>/dev/null || true
  wait "$standins" 2>/dev/null || true
  rm -f "$info"
}
trap stop INT TERM EXIT

portal=""
for _ in $(seq 300); do
  portal="$(sed -n 's/^  portal origin: *\([^ ]*\).*/\1/p' "$info")"
  [[ -n $portal ]] && break
  kill -0 "$standins" 2>/dev/null || { echo "the stand-ins did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -n $portal ]] || { echo "the stand-ins did not report their addresses" >&2; exit 1; }
vendor="$(sed -n 's/^Vendor-service stand-in: *\([^ ]*\).*/\1/p' "$info")"

cat "$info"
cat <<STEPS

Demo of the desktop client (home folder $demo_home):
  1. 选择文件: pick $demo_home/persons-plain-header.xlsx (the other two samples work too).
  2. 登录手机号: click the field, type any mobile number, press Enter.
  3. 开始查询 and 开始: a browser window opens on the stand-in; log in there with any
     verification code (the client fills in the mobile number) and watch it look every
     person up. Progress, the estimate and the status follow in the window.
  4. 保存结果: copy the result workbook wherever you like.
Page faults and slow answers can be set per ID number through $portal/__control
(see tests/portal/README.md). Close the window to end the demo.
STEPS

cd "$demo_home"
HOME="$demo_home" TESSEL_PORTAL_ORIGIN="$portal" TESSEL_UPDATE_SERVER_URL="$vendor" \
  "$build/app_gui/tessel-analyzer"
