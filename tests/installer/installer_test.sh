#!/usr/bin/env bash
# The installer in a fresh Wine prefix, silent: every file in its place, the
# log-on start registered, our wintab32.dll in both system folders with the
# one found there kept; the registered commands start both programs, and a
# 64-bit and a 32-bit WinTab program receive a simulated stroke through the
# system folders' library; an upgrade keeps a user's changed settings;
# uninstall leaves no installed file, puts the kept libraries back, and
# removes the user's settings only when asked.
#
#   tests/installer/installer_test.sh build/dist/CorvexTabletDriver_Win1.0.1.0.exe build/win64/bin [work folder]
#
# The WinTab check takes the simulator (TabletSim.exe) from the 64-bit bin
# folder and system_wintab_client.exe from it and from ../../win32/bin.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."

if [ "${1:-}" != "--inside" ]; then
  setup="$(realpath "${1:?usage: installer_test.sh SETUP.exe BIN [WORK]}")"
  bin="$(realpath "${2:?usage: installer_test.sh SETUP.exe BIN [WORK]}")"
  work="$(realpath -m "${3:-$root/build/installer-test}")"
  prefix="$work/prefix"
  rm -rf "$work"
  mkdir -p "$prefix"
  echo "installer test: creating a fresh prefix in $prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wineboot -i >/dev/null 2>&1
  # A crash ends the program with its backtrace, as in the test prefix.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
  [ -f "$prefix/system.reg" ] || { echo "installer test: no prefix made" >&2; exit 1; }
  # The same files as an older version, so the second install is an upgrade.
  older="$work/CorvexTabletDriver_Win1.0.0.9.exe"
  makensis -V1 -DBIN="$bin" -DOUTFILE="$older" -DVERSION=1.0.0.9 "$root/installer/corvex.nsi" ||
    { echo "installer test: could not build the older installer" >&2; exit 1; }
  # The product sets no DLL override; Wine needs one to load a native
  # wintab32.dll from its system folders instead of its own.
  DOSKARY_WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;wintab32=n" \
    exec "$root/tools/with-wine-session" bash "$0" --inside "$setup" "$bin" "$work"
fi

setup="$2"
bin="$3"
work="$4"
prefix="$WINEPREFIX"
failures=0
check() {  # description, command...
  local what="$1"
  shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failures=$((failures + 1))
  fi
}
same() { cmp -s "$1" "$2"; }
hash_of() { [ -f "$1" ] && md5sum < "$1" | cut -d' ' -f1 || echo none; }

sys64="$prefix/drive_c/windows/system32"
sys32="$prefix/drive_c/windows/syswow64"
program="$prefix/drive_c/Program Files/CorvexTablet"
user="$(ls "$prefix/drive_c/users" | grep -vx Public | head -1)"
settings="$prefix/drive_c/users/$user/AppData/Local/CorvexTablet"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
before64="$(hash_of "$sys64/wintab32.dll")"
before32="$(hash_of "$sys32/wintab32.dll")"

run_value() { wine reg query "$run_key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' | sed -n "s/.*$1 *REG_SZ *//p"; }

# Before anything is installed, the diagnose tool of the built program sees
# Wine's own libraries as wrong and repairs them (the test puts them back).
if [ -f "$bin/veltrane_e2e.exe" ]; then
  echo "installer test: the diagnose tool in the fresh prefix"
  ABOUT_TOOLS_FRESH_PREFIX=1 wine "$bin/veltrane_e2e.exe" \
    --gtest_filter=AboutToolsTest.FreshPrefixShowsProblemRowsAndRepairFixesThem >"$work/diagnose.log" 2>&1
  check "the diagnose tool shows and repairs a fresh prefix's libraries" grep -q '^\[  PASSED  \] 1 test' "$work/diagnose.log"
  check "the fresh prefix's libraries are back" test "$(hash_of "$sys64/wintab32.dll")" = "$before64"
fi

echo "installer test: installing an older version silently"
older="$work/CorvexTabletDriver_Win1.0.0.9.exe"
check "the older installer ends with 0" wine "$older" /S
for file in Doskary.exe Veltrane.exe DoskaryCtl.exe Movrel.32.dll Movrel.64.dll Uninstall.exe \
            res/config_user.xml res/config_default.xml res/layout_panel.xml \
            language/English.ini language/Chinesesimplified.ini; do
  check "$file installed" test -f "$program/$file"
done
check "Veltrane.exe is the built one" same "$program/Veltrane.exe" "$bin/Veltrane.exe"
check "64-bit system folder holds our 64-bit library" same "$sys64/wintab32.dll" "$bin/Movrel.64.dll"
check "32-bit system folder holds our 32-bit library" same "$sys32/wintab32.dll" "$bin/Movrel.32.dll"
if [ "$before64" != none ]; then
  check "the 64-bit library found there is kept" test "$(hash_of "$sys64/wintab32.dll.orig")" = "$before64"
fi
if [ "$before32" != none ]; then
  check "the 32-bit library found there is kept" test "$(hash_of "$sys32/wintab32.dll.orig")" = "$before32"
fi
service_command="$(run_value CorvexDoskary)"
settings_command="$(run_value CorvexVeltrane)"
check "the service starts at log-on" test "$service_command" = '"C:\Program Files\CorvexTablet\Doskary.exe"'
check "the WinTab library finds the service" \
  test "$(wine reg query 'HKLM\Software\Corvex\Tablet' /v ServicePath /reg:64 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')" \
       = 'C:\Program Files\CorvexTablet\Doskary.exe'
check "the settings window starts at log-on, hidden" \
  test "$settings_command" = '"C:\Program Files\CorvexTablet\Veltrane.exe" -hide'

echo "installer test: starting what the log-on starts, against the tablet simulator"
# The simulator plugs a tablet, waits for the service to read it and for the
# two WinTab programs to open their contexts, then draws three strokes.
scenario="$work/strokes.scn"
cat >"$scenario" <<'SCN'
rate 200
plug studio_m
wait-read studio_m 60000
wait 10000
stroke studio_m 4000 4000 28000 16000 100 5000
wait-read studio_m 10000
stroke studio_m 28000 4000 4000 16000 100 6000
wait-read studio_m 10000
stroke studio_m 6000 10000 26000 10000 100 7000
wait-read studio_m 10000
SCN
pipe='\\.\pipe\TabletSim_installer_'$$
wine "$bin/TabletSim.exe" --pipe "$pipe" --scenario "$(winepath -w "$scenario")" --end-with-scenario \
  >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 300); do grep -q serving "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
check "the simulator serves" grep -q serving "$work/sim.log"
# As the shell would: the registered text is a quoted path and arguments.
export DOSKARY_SIMULATOR="$pipe"
eval "wine cmd /c start '' $service_command" >/dev/null 2>&1
eval "wine cmd /c start '' $settings_command" >/dev/null 2>&1
unset DOSKARY_SIMULATOR
# Wine's processes carry their Windows path in their command line.
running() { ps -eo args= | grep -F "CorvexTablet\\$1" | grep -vq grep; }
started() { for _ in $(seq 40); do running "$1" && return 0; sleep 0.5; done; return 1; }
check "Doskary runs" started Doskary.exe
check "Veltrane runs" started Veltrane.exe
clients=()
for arch in 64 32; do
  client="$bin/system_wintab_client.exe"
  [ "$arch" = 32 ] && client="$bin/../../win32/bin/system_wintab_client.exe"
  if [ ! -f "$client" ]; then
    echo "FAIL  no $arch-bit WinTab client at $client (build it in both trees)"
    failures=$((failures + 1))
    continue
  fi
  # Run from a folder without any wintab32.dll: only the system folder's counts.
  mkdir -p "$work/client$arch"
  cp "$client" "$work/client$arch/"
  wine "$work/client$arch/system_wintab_client.exe" "$(winepath -w "$work/ready$arch")" 40 \
    >"$work/client$arch.log" 2>&1 &
  clients+=("$arch:$!")
done
for entry in "${clients[@]}"; do
  arch="${entry%%:*}"
  wait "${entry#*:}"
  check "a $arch-bit WinTab program receives the strokes' packets ($(tr -d '\r' <"$work/client$arch.log"))" \
    grep -q '^packets [1-9]' "$work/client$arch.log"
done
wait $sim
check "the simulator's scenario ran through" test $? -eq 0
# The service seeds the user's settings file from the template at its start.
check "the user's settings file exists" test -f "$settings/config_user.xml"

echo "installer test: upgrading to this version over a changed setting"
mkdir -p "$settings"
printf '<changed by="the user"/>\n' >"$settings/config_user.xml"
check "the upgrade ends with 0" wine "$setup" /S
check "the user's setting is kept" grep -q 'changed by="the user"' "$settings/config_user.xml"
if [ "$before64" != none ]; then
  check "the kept 64-bit library is still the original" test "$(hash_of "$sys64/wintab32.dll.orig")" = "$before64"
fi
display_version() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvexTablet' /v DisplayVersion /reg:64 \
    2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
check "the installed version is the new one" test "$(display_version)" = "$(basename "$setup" .exe | sed 's/.*_Win//')"
check "the upgrade went where the older version is" test -f "$program/Veltrane.exe"
check "64-bit system folder still holds our library" same "$sys64/wintab32.dll" "$bin/Movrel.64.dll"
check "only one log-on entry for the settings window" test "$(run_value CorvexVeltrane)" = "$settings_command"

echo "installer test: uninstalling silently"
wine "$program/Uninstall.exe" /S
# The uninstaller runs from a copy of itself; wait for the folder to go.
for _ in $(seq 60); do [ -e "$program" ] || break; sleep 0.5; done
check "no installed file is left" test ! -e "$program"
check "the 64-bit library found before is back" test "$(hash_of "$sys64/wintab32.dll")" = "$before64"
check "the 32-bit library found before is back" test "$(hash_of "$sys32/wintab32.dll")" = "$before32"
check "no kept copy is left" test ! -e "$sys64/wintab32.dll.orig" -a ! -e "$sys32/wintab32.dll.orig"
check "the service's path is gone" bash -c "! wine reg query 'HKLM\\Software\\Corvex\\Tablet' /v ServicePath /reg:64 >/dev/null 2>&1"
check "the log-on entries are gone" test -z "$(run_value CorvexDoskary)$(run_value CorvexVeltrane)"
check "the user's settings stay" grep -q 'changed by="the user"' "$settings/config_user.xml"
check "Veltrane no longer runs" bash -c "! ps -eo args= | grep -F 'CorvexTablet\\Veltrane.exe' | grep -vq grep"

echo "installer test: uninstalling with the settings"
check "the installer ends with 0 again" wine "$setup" /S
wine "$program/Uninstall.exe" /S /REMOVESETTINGS
for _ in $(seq 60); do [ -e "$program" ] || break; sleep 0.5; done
check "no installed file is left again" test ! -e "$program"
check "the user's settings went as asked" test ! -e "$settings"

if [ "$failures" -ne 0 ]; then
  echo "installer test: $failures check(s) failed"
  exit 1
fi
echo "installer test: passed"
