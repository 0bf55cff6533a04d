#!/usr/bin/env bash
# Checks a Windows package folder: every file is a 64-bit Windows program or library, a Qt
# plugin, a Qt translation or the read-me (no Linux file slipped in), every DLL that a program
# or library imports is either in the folder or part of Windows itself, and Qt's Chinese
# translation is where the window loads it.
#   check-package.sh FOLDER
set -euo pipefail
folder="$1"
objdump=x86_64-w64-mingw32-objdump

# DLLs that every 64-bit Windows 10 has; anything else must come with the package.
system_dlls=" advapi32.dll bcrypt.dll comdlg32.dll crypt32.dll d3d11.dll d3d9.dll dwmapi.dll
  dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll mswsock.dll netapi32.dll
  normaliz.dll ole32.dll oleaut32.dll secur32.dll setupapi.dll shcore.dll shell32.dll
  shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll ws2_32.dll wtsapi32.dll
  authz.dll d2d1.dll iphlpapi.dll dnsapi.dll wldap32.dll mpr.dll"
system_dlls=" $(tr -s ' \n' ' ' <<<"$system_dlls") "
present=" $(find "$folder" -type f \( -name '*.dll' -o -name '*.exe' \) -printf '%f\n' |
  tr 'A-Z' 'a-z' | tr '\n' ' ') "

status=0
while IFS= read -r -d '' file; do
  case "$file" in
    *.exe | *.dll)
      if ! file -b "$file" | grep -q '^PE32+ executable.*x86-64'; then
        echo "not a 64-bit Windows file: $file" >&2
        status=1
        continue
      fi
      while read -r dll; do
        lower="$(tr 'A-Z' 'a-z' <<<"$dll")"
        if [[ $system_dlls != *" $lower "* && $present != *" $lower "* &&
          $lower != api-ms-win-* ]]; then
          echo "$file needs $dll, which is neither in the package nor part of Windows" >&2
          status=1
        fi
      done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
      ;;
    *.txt) ;;
    */translations/*.qm)
      # A compiled Qt translation starts with the magic number of Qt's .qm files.
      magic="$(head -c 16 "$file" | od -An -tx1 | tr -d ' \n')"
      if [[ $magic != 3cb86418caef9c95cd211cbf60a1bddd ]]; then
        echo "not a Qt translation: $file" >&2
        status=1
      fi
      ;;
    *)
      echo "unexpected file in the package: $file" >&2
      status=1
      ;;
  esac
done < <(find "$folder" -type f -print0)
if [[ ! -f $folder/translations/qtbase_zh_CN.qm ]]; then
  echo "Qt's Chinese translation translations/qtbase_zh_CN.qm is missing" >&2
  status=1
fi
exit "$status"
