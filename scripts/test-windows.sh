#!/usr/bin/env bash
# Builds the Windows package (reusing the third-party cache) and runs the Windows tests under
# Wine: the cross-built GoogleTest programs, then the packaged programs end to end (--check
# compared with the Linux build, a job on the portal stand-in, the window on a virtual
# display). Screenshots of the window are kept in build-win64/screenshots/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/windows/env.sh"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-fixtures.sh"
bash "$root/scripts/package-windows.sh"

# The Linux tessel-query that the Windows one is compared with.
cmake -S "$root" -B "$root/build" -G Ninja -DTESSEL_WERROR=ON >/dev/null
cmake --build "$root/build" --target tessel-query -j "$(nproc)"

# A Wine prefix of its own whose user name has Chinese characters and a space, so that the
# home and settings folders of the Windows programs have such a name too.
export WINEPREFIX="$TESSEL_WIN_BUILD/wine-prefix" USER="测试 用户" WINEDEBUG=-all
# No menu entries or desktop files in the Linux home for the shortcuts the installer writes.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
if [[ ! -f $WINEPREFIX/.tessel-ready ]]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  # Wine has no Chinese Windows fonts; Debian's Noto CJK draws their text.
  for font in "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Microsoft YaHei" \
    "Microsoft YaHei UI" "SimSun" "Tahoma"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$font" /d "Noto Sans CJK SC" /f >/dev/null 2>&1
  done
  wineserver -w
  touch "$WINEPREFIX/.tessel-ready"
fi
# The window tests scale the screen to 150 % for a while; one stopped half-way may have left it
# so. They start at 100 %.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wineserver -w
# Wine links the user's Desktop, Documents and the like to the Linux home; they become folders
# of the prefix, so that the installer's desktop shortcut stays inside it.
for folder in "$WINEPREFIX/drive_c/users/$USER"/*; do
  if [[ -L $folder ]]; then
    rm "$folder"
    mkdir "$folder"
  fi
done

ctest --test-dir "$TESSEL_WIN_BUILD" --output-on-failure --no-tests=error -j "${TESSEL_TEST_JOBS:-2}" "$@"
