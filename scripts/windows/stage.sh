#!/usr/bin/env bash
# Lays out the Windows package folder from the cross build and writes the zip and the
# installer into dist/. Called by scripts/package-windows.sh:
#   stage.sh VERSION QT_PREFIX
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/env.sh"
version="$1"
qt_prefix="$2"

name="tessel-analyzer-$version-win64"
stage="$TESSEL_WIN_BUILD/stage/$name"
dist="$root/dist"
gcc_runtime="/usr/lib/gcc/$TESSEL_WIN_TRIPLET/$("$TESSEL_WIN_TRIPLET-gcc-posix" -dumpversion)"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations" "$dist"

cp "$TESSEL_WIN_BUILD/app_gui/tessel-analyzer.exe" \
  "$TESSEL_WIN_BUILD/tessel_analyzer/cli/tessel-query.exe" "$stage/"
cp "$qt_prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$stage/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Qt's own Chinese texts (context menus, file dialogs, standard buttons), which the window loads
# from this folder; Debian's are those of the same Qt version.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
# The C++ runtime that Qt's DLLs and the window program share.
cp "$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" \
  "/usr/$TESSEL_WIN_TRIPLET/lib/libwinpthread-1.dll" "$stage/"
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$TESSEL_WIN_TRIPLET-strip" --strip-unneeded

# The read-me as Notepad reads it best: UTF-8 with a byte-order mark and CRLF line ends.
printf '\xef\xbb\xbf' >"$stage/使用说明.txt"
sed 's/$/\r/' "$root/packaging/windows/使用说明.txt" >>"$stage/使用说明.txt"

bash "$root/scripts/windows/check-package.sh" "$stage"

rm -f "$dist/$name.zip"
(cd "$stage/.." && /usr/bin/python3 - "$name" "$dist/$name.zip" <<'PYTHON'
import os, sys, zipfile
folder, target = sys.argv[1], sys.argv[2]
# zipfile marks non-ASCII names as UTF-8, which Windows Explorer reads.
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for base, _, files in sorted(os.walk(folder)):
        for file in sorted(files):
            archive.write(os.path.join(base, file))
PYTHON
)

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE_DIR="$stage" \
  -DICON_FILE="$root/app_gui/app_icon.ico" \
  -DOUTPUT_FILE="$dist/tessel-analyzer-$version-setup.exe" \
  "$root/packaging/windows/installer.nsi"
echo "wrote $dist/$name.zip"
echo "wrote $dist/tessel-analyzer-$version-setup.exe"
