#!/usr/bin/env bash
# Builds the Windows installer from both build folders: build/dist/CorvexTabletDriver_Win<version>.exe.
# The 64-bit tree is built last, so the diagnose tool's expected digests and
# the program folder's Movrel.32.dll come from the 32-bit library just built.
set -euo pipefail
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake --build "$build/win64" -j "${JOBS:-2}" --target Veltrane CorvexRepair Doskary DoskaryCtl wintab32 CorvexSetup
bin="$build/win64/bin"
for file in Doskary.exe Veltrane.exe CorvexRepair.exe DoskaryCtl.exe Movrel.32.dll Movrel.64.dll CorvexSetup.exe \
            res/config_user.xml res/config_default.xml res/layout_panel.xml language/English.ini; do
  [ -f "$bin/$file" ] || { echo "make-installer: $bin/$file is missing" >&2; exit 1; }
done
# The version the program reports (kCurrentVersion, four digits) names the installer.
digits="$(sed -n 's/.*kCurrentVersion = \([0-9]\{4\}\);.*/\1/p' "$root/settings_app/pages/about/update_rules.h")"
version="${digits:0:1}.${digits:1:1}.${digits:2:1}.${digits:3:1}"
mkdir -p "$build/dist"
out="$build/dist/CorvexTabletDriver_Win$version.exe"
# The installer replaces and restores only libraries with these digests.
sha32="$(sha256sum <"$bin/Movrel.32.dll" | cut -d' ' -f1)"
sha64="$(sha256sum <"$bin/Movrel.64.dll" | cut -d' ' -f1)"
makensis -V2 -DBIN="$bin" -DOUTFILE="$out" -DVERSION="$version" -DSHA32="$sha32" -DSHA64="$sha64" \
  "$root/installer/corvex.nsi"
echo "make-installer: $out"
