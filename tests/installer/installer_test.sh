#!/usr/bin/env bash
# The installer in a fresh Wine prefix, silent, as a user has it: after an
# install, an upgrade over a running copy and a repair, the service and the
# settings window run for the user logged on with the user's rights, and the
# Start menu's entry opens the settings window; every file is in its place,
# our wintab32.dll in both system folders with the one found there kept, and
# a 64-bit and a 32-bit WinTab program receive a simulated stroke through
# them; a library in use is replaced at the restart and the installer says
# so (3010); an upgrade keeps a user's changed settings; a downgrade is
# refused unless asked for; uninstall removes every file of ours (the
# diagnose tool's backups and the update downloads too), puts back only where
# our own library is, and removes the user's settings only when asked; the
# installation folder is writable by administrators only, and one that holds
# others' files is refused.
#
#   tests/installer/installer_test.sh build/dist/CorvexTabletDriver_Win1.0.1.0.exe build/win64/bin [work folder]
#
# The checks take the simulator (TabletSim.exe, TabletCtl.exe) and
# install_probe.exe from the 64-bit bin folder, and system_wintab_client.exe
# from it and from ../../win32/bin.
#
# Under Wine every process is an administrator with the same elevated token.
# The session here starts its desktop shell with the unelevated twin of that
# token (DOSKARY_USER_SHELL), as a user's shell runs under UAC, while the
# installer runs elevated: a program the installer starts with its own rights
# is elevated, one it starts as the desktop's shell would is not.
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
  for program in install_probe.exe TabletSim.exe TabletCtl.exe CorvexSetup.exe; do
    [ -f "$bin/$program" ] || { echo "installer test: no $bin/$program (build the 64-bit tree)" >&2; exit 1; }
  done
  echo "installer test: creating a fresh prefix in $prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wineboot -i >/dev/null 2>&1
  # A crash ends the program with its backtrace, as in the test prefix.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
  [ -f "$prefix/system.reg" ] || { echo "installer test: no prefix made" >&2; exit 1; }
  # An older version: the same programs, but WinTab libraries of its own (a
  # few bytes past their image, which loading ignores), so the second install
  # is an upgrade that must replace them.
  older_bin="$work/older-bin"
  mkdir -p "$older_bin/res" "$older_bin/language"
  cp "$bin"/{Doskary.exe,Veltrane.exe,CorvexRepair.exe,DoskaryCtl.exe,Movrel.32.dll,Movrel.64.dll,CorvexSetup.exe} "$older_bin/"
  cp "$bin"/res/{config_user.xml,config_default.xml,layout_panel.xml} "$older_bin/res/"
  cp "$bin"/language/*.ini "$older_bin/language/"
  printf 'the older version' >>"$older_bin/Movrel.32.dll"
  printf 'the older version' >>"$older_bin/Movrel.64.dll"
  older="$work/CorvexTabletDriver_Win1.0.0.9.exe"
  makensis -V1 -DBIN="$older_bin" -DOUTFILE="$older" -DVERSION=1.0.0.9 \
    -DSHA32="$(sha256sum <"$older_bin/Movrel.32.dll" | cut -d' ' -f1)" \
    -DSHA64="$(sha256sum <"$older_bin/Movrel.64.dll" | cut -d' ' -f1)" "$root/installer/corvex.nsi" ||
    { echo "installer test: could not build the older installer" >&2; exit 1; }
  # The product sets no DLL override; Wine needs one to load a native
  # wintab32.dll from its system folders instead of its own.
  DOSKARY_WINEPREFIX="$prefix" DOSKARY_USER_SHELL="$bin/install_probe.exe" \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;wintab32=n" \
    exec "$root/tools/with-wine-session" bash "$0" --inside "$setup" "$bin" "$work"
fi

setup="$2"
bin="$3"
work="$4"
prefix="$WINEPREFIX"
older="$work/CorvexTabletDriver_Win1.0.0.9.exe"
older_bin="$work/older-bin"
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
hash_of() { [ -f "$1" ] && sha256sum < "$1" | cut -d' ' -f1 || echo none; }
probe() { wine "$bin/install_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
install() {  # installer, arguments...: its whole exit code in $rc
  rc="$(probe run "$(win "$1")" "${@:2}" | sed -n 's/^exit //p')"
  rc="${rc:-none}"
}
win() { winepath -w "$1" 2>/dev/null; }

sys64="$prefix/drive_c/windows/system32"
sys32="$prefix/drive_c/windows/syswow64"
program="$prefix/drive_c/Program Files/CorvexTablet"
user="$(ls "$prefix/drive_c/users" | grep -vx Public | head -1)"
settings="$prefix/drive_c/users/$user/AppData/Local/CorvexTablet"
downloads="$prefix/drive_c/users/$user/AppData/Roaming/CorvexTablet"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvex Tablet.lnk"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvexTablet'
before64="$(hash_of "$sys64/wintab32.dll")"
before32="$(hash_of "$sys32/wintab32.dll")"

reg_value() {  # key, value
  wine reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
run_value() { reg_value "$run_key" "$1"; }
display_version() { reg_value "$uninstall_key" DisplayVersion; }

# The program runs, every copy of it started as the desktop's shell starts
# programs (its parent), with the shell's unelevated token.
as_user() {  # program
  local lines
  for _ in $(seq 60); do
    lines="$(probe processes "$1")"
    [ -n "$lines" ] && break
    sleep 0.5
  done
  echo "      $1: ${lines:-not running}"
  [ -n "$lines" ] && ! grep -v 'parent=explorer.exe token=limited elevated=0' <<<"$lines" | grep -q .
}
pids_of() { probe processes "$1" | cut -d' ' -f1 | sort | tr '\n' ' '; }

echo "installer test: the session as under UAC"
shell_line="$(probe shell)"
self_line="$(probe processes install_probe.exe)"
echo "      shell: $shell_line"
echo "      this side: $self_line"
check "the desktop's shell runs unelevated" grep -q 'token=limited elevated=0' <<<"$shell_line"
check "what the test starts (the installers) runs elevated" grep -q 'elevated=1' <<<"$self_line"

# Before anything is installed, the diagnose tool of the built program sees
# Wine's own libraries as wrong and repairs them (the test puts them back).
if [ -f "$bin/veltrane_e2e.exe" ]; then
  echo "installer test: the diagnose tool in the fresh prefix"
  ABOUT_TOOLS_FRESH_PREFIX=1 wine "$bin/veltrane_e2e.exe" \
    --gtest_filter=AboutToolsTest.FreshPrefixShowsProblemRowsAndRepairFixesThem >"$work/diagnose.log" 2>&1
  check "the diagnose tool shows and repairs a fresh prefix's libraries" grep -q '^\[  PASSED  \] 1 test' "$work/diagnose.log"
  check "the fresh prefix's libraries are back" test "$(hash_of "$sys64/wintab32.dll")" = "$before64"
fi

# The simulator plays a tablet for the whole run, plugged before anything
# is installed, as a machine has its devices. The service the installer
# starts finds the simulator through the user's environment.
pipe='\\.\pipe\TabletSim_installer_'$$
wine "$bin/TabletSim.exe" --pipe "$pipe" >"$work/sim.log" 2>&1 &
for _ in $(seq 300); do grep -q serving "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
check "the simulator serves" grep -q serving "$work/sim.log"
tablet() { wine "$bin/TabletCtl.exe" --pipe "$pipe" "$@" 2>&1 | tr -d '\r'; }
tablet plug studio_m >/dev/null
tablet rate 200 >/dev/null
wine reg add 'HKCU\Environment' /v DOSKARY_SIMULATOR /d "$pipe" /f >/dev/null 2>&1

echo "installer test: installing an older version silently"
install "$older" /S
check "the older installer ends with 0 ($rc)" test "$rc" -eq 0
for file in Doskary.exe Veltrane.exe CorvexRepair.exe DoskaryCtl.exe Movrel.32.dll Movrel.64.dll Uninstall.exe Setup.exe \
            res/config_user.xml res/config_default.xml res/layout_panel.xml \
            language/English.ini language/Chinesesimplified.ini; do
  check "$file installed" test -f "$program/$file"
done
check "no staging folder is left" test ! -e "$program/~setup"
check "Veltrane.exe is the built one" same "$program/Veltrane.exe" "$bin/Veltrane.exe"
check "64-bit system folder holds the older 64-bit library" same "$sys64/wintab32.dll" "$older_bin/Movrel.64.dll"
check "32-bit system folder holds the older 32-bit library" same "$sys32/wintab32.dll" "$older_bin/Movrel.32.dll"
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
  test "$(reg_value 'HKLM\Software\Corvex\Tablet' ServicePath)" = 'C:\Program Files\CorvexTablet\Doskary.exe'
check "the settings window starts at log-on, hidden" \
  test "$settings_command" = '"C:\Program Files\CorvexTablet\Veltrane.exe" -hide'
check "the Start menu has the settings window" test -f "$shortcut"
check "Apps & Features shows a size" test "$(($(reg_value "$uninstall_key" EstimatedSize)))" -gt 1000
check "Apps & Features links to help" test "$(reg_value "$uninstall_key" HelpLink)" = 'https://www.corvextablet.com/forum/'
check "Apps & Features offers modify and repair" \
  test "$(reg_value "$uninstall_key" NoModify)$(reg_value "$uninstall_key" NoRepair)" = 0x00x0
check "modify and repair run the kept installer" \
  test "$(reg_value "$uninstall_key" ModifyPath)" = '"C:\Program Files\CorvexTablet\Setup.exe"'
echo "      (the programs the installer started)"
check "the service runs for the user, with the user's rights" as_user Doskary.exe
check "the settings window runs in the tray for the user, with the user's rights" as_user Veltrane.exe

echo "installer test: two WinTab programs of the user draw through the system folders' library"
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
  wine "$bin/install_probe.exe" limited "$(win "$work/client$arch/system_wintab_client.exe")" \
    "$(win "$work/ready$arch")" 30 >"$work/client$arch.log" 2>&1 &
  clients+=("$arch:$!")
done
for _ in $(seq 120); do [ -e "$work/ready64" ] && [ -e "$work/ready32" ] && break; sleep 0.5; done
check "both WinTab programs opened a context" test -e "$work/ready64" -a -e "$work/ready32"
check "the service reads the tablet" grep -q ': ok' <<<"$(tablet wait-read studio_m 60000)"
for stroke in "4000 4000 28000 16000" "28000 4000 4000 16000" "6000 10000 26000 10000"; do
  tablet stroke studio_m $stroke 100 6000 >/dev/null
  tablet wait-read studio_m 10000 >/dev/null
done
for entry in "${clients[@]}"; do
  arch="${entry%%:*}"
  wait "${entry#*:}"
  check "a $arch-bit WinTab program receives the strokes' packets ($(tr -d '\r' <"$work/client$arch.log"))" \
    grep -q '^packets [1-9]' "$work/client$arch.log"
done
# The service seeds the user's settings file from the template at its start.
check "the user's settings file exists" test -f "$settings/config_user.xml"

echo "installer test: upgrading over the running programs, with a drawing program holding the 64-bit library"
doskary_before="$(pids_of Doskary.exe)"
veltrane_before="$(pids_of Veltrane.exe)"
printf '<changed by="the user"/>\n' >"$settings/config_user.xml"
stop="$work/release-library"
rm -f "$stop"
wine "$bin/install_probe.exe" hold 'C:\windows\system32\wintab32.dll' "$(win "$stop")" >"$work/hold.log" 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q holding "$work/hold.log" 2>/dev/null && break; sleep 0.1; done
check "a program holds the 64-bit library" grep -q holding "$work/hold.log"
install "$setup" /S
check "the upgrade says a restart completes it (3010, got $rc)" test "$rc" -eq 3010
check "the user's setting is kept" grep -q 'changed by="the user"' "$settings/config_user.xml"
check "the installed version is the new one" test "$(display_version)" = "$(basename "$setup" .exe | sed 's/.*_Win//')"
check "Veltrane.exe is the new one" same "$program/Veltrane.exe" "$bin/Veltrane.exe"
check "the 32-bit library, not in use, is replaced at once" same "$sys32/wintab32.dll" "$bin/Movrel.32.dll"
check "the 64-bit library in use is still the older one" same "$sys64/wintab32.dll" "$older_bin/Movrel.64.dll"
check "its replacement waits beside it" same "$sys64/wintab32.dll.setup" "$bin/Movrel.64.dll"
pending="$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
             2>/dev/null | tr -d '\r')"
check "the replacement is scheduled for the restart" grep -qi 'wintab32.dll.setup' <<<"$pending"
if [ "$before64" != none ]; then
  check "the kept 64-bit library is still the original" test "$(hash_of "$sys64/wintab32.dll.orig")" = "$before64"
fi
check "only one log-on entry for the settings window" test "$(run_value CorvexVeltrane)" = "$settings_command"
echo "      (the programs the upgrade started again)"
check "the service runs again for the user, with the user's rights" as_user Doskary.exe
check "the settings window runs again for the user, with the user's rights" as_user Veltrane.exe
check "the running service was replaced by a new one" test "$(pids_of Doskary.exe)" != "$doskary_before"
check "the running settings window was replaced by a new one" test "$(pids_of Veltrane.exe)" != "$veltrane_before"
# The settings window answers a second start once its window is made.
check "the settings window waits in the tray" probe window 30 any
check "the settings window is hidden in the tray" bash -c "! wine '$bin/install_probe.exe' window 1"
wine cmd /c start '' "$(win "$shortcut")" >/dev/null 2>&1
check "the Start menu's entry opens the settings window" probe window 30

echo "installer test: the restart"
# Every program ends (the settings window had the library loaded for its
# pen page too), then the renames scheduled are made.
touch "$stop"
wait "$holder"
probe end Veltrane.exe
probe end Doskary.exe
wineboot -r >/dev/null 2>&1
check "after the restart the 64-bit system folder holds the new library" same "$sys64/wintab32.dll" "$bin/Movrel.64.dll"
check "no replacement is left waiting" test ! -e "$sys64/wintab32.dll.setup"

echo "installer test: repairing"
install "$setup" /S
check "the repair ends with 0 ($rc)" test "$rc" -eq 0
check "the service runs after the repair, for the user" as_user Doskary.exe
check "the settings window runs after the repair, for the user" as_user Veltrane.exe

echo "installer test: an older version over the newer one"
install "$older" /S
check "the older installer refuses (1638, got $rc)" test "$rc" -eq 1638
check "the newer version stays installed" test "$(display_version)" = "$(basename "$setup" .exe | sed 's/.*_Win//')"
check "the newer libraries stay" same "$sys64/wintab32.dll" "$bin/Movrel.64.dll"
install "$older" /S /ALLOWDOWNGRADE
check "asked to, the older installer goes ahead ($rc)" test "$rc" -eq 0
check "the older version is installed" test "$(display_version)" = 1.0.0.9
check "with its libraries" same "$sys32/wintab32.dll" "$older_bin/Movrel.32.dll"
install "$setup" /S
check "and the newer one goes over it again ($rc)" test "$rc" -eq 0

echo "installer test: uninstalling silently"
# Another product's library put in the 32-bit folder after ours; a repair's
# backup in the 64-bit folder; an update the settings window downloaded.
printf 'another product' >"$sys32/wintab32.dll"
printf 'replaced by a repair' >"$sys64/wintab32.dll.bak"
mkdir -p "$downloads"
printf 'installer' >"$downloads/CorvexTabletDriver_Win9.9.9.9.exe"
printf 'half' >"$downloads/CorvexTabletDriver_Win9.9.9.9.exe.part"
wine "$program/Uninstall.exe" /S
# The uninstaller runs from a copy of itself; wait for the folder to go.
for _ in $(seq 60); do [ -e "$program" ] || break; sleep 0.5; done
check "no installed file is left" test ! -e "$program"
check "the Start menu's entry is gone" test ! -e "$shortcut"
check "the 64-bit library found before is back" test "$(hash_of "$sys64/wintab32.dll")" = "$before64"
check "no kept copy or backup is left in the 64-bit folder" \
  test ! -e "$sys64/wintab32.dll.orig" -a ! -e "$sys64/wintab32.dll.bak" -a ! -e "$sys64/wintab32.dll.setup"
check "another product's 32-bit library stays" grep -q 'another product' "$sys32/wintab32.dll"
if [ "$before32" != none ]; then
  check "and so does the one kept beside it" test "$(hash_of "$sys32/wintab32.dll.orig")" = "$before32"
fi
check "the update downloads are gone" test ! -e "$downloads"
check "the service's path and the libraries' digests are gone" \
  bash -c "! wine reg query 'HKLM\\Software\\Corvex\\Tablet' /reg:64 >/dev/null 2>&1"
check "the log-on entries are gone" test -z "$(run_value CorvexDoskary)$(run_value CorvexVeltrane)"
check "Apps & Features no longer lists it" test -z "$(display_version)"
check "the user's settings stay" grep -q 'changed by="the user"' "$settings/config_user.xml"
check "neither program runs" bash -c "! wine '$bin/install_probe.exe' processes Veltrane.exe >/dev/null &&
                                      ! wine '$bin/install_probe.exe' processes Doskary.exe >/dev/null"

echo "installer test: the installation folder"
# A folder anyone could have written to that already holds a file of
# someone else's (a library our programs would load) is refused.
mkdir -p "$prefix/drive_c/Shared"
printf 'planted' >"$prefix/drive_c/Shared/version.dll"
install "$setup" /S '/D=C:\Shared'
check "a folder holding others' files is refused (2, got $rc)" test "$rc" -eq 2
check "nothing is installed there" test ! -e "$prefix/drive_c/Shared/Doskary.exe"
check "nothing is registered" test -z "$(display_version)"
# A folder outside Program Files inherits write access for every user
# (what Wine shows as write access for everyone).
mkdir -p "$prefix/drive_c/Tablet"
chmod 0777 "$prefix/drive_c/Tablet"
check "every user may write to the new folder before the install" \
  grep -q 'every user may write: yes' <<<"$(probe folder 'C:\Tablet')"
install "$setup" /S '/D=C:\Tablet'
check "the installer ends with 0 in a folder of its own ($rc)" test "$rc" -eq 0
check "it is installed there" test -f "$prefix/drive_c/Tablet/Doskary.exe"
folder_line="$(probe folder 'C:\Tablet')"
check "only administrators may write there ($(head -n 1 <<<"$folder_line"))" \
  grep -q 'every user may write: no' <<<"$folder_line"
chmod 0777 "$prefix/drive_c/Tablet"
install "$setup" /S
check "an upgrade over a folder opened to everyone ends with 0 ($rc)" test "$rc" -eq 0
check "and closes it again" grep -q 'every user may write: no' <<<"$(probe folder 'C:\Tablet')"

echo "installer test: uninstalling with the settings"
wine "$prefix/drive_c/Tablet/Uninstall.exe" /S /REMOVESETTINGS
for _ in $(seq 60); do [ -e "$prefix/drive_c/Tablet" ] || break; sleep 0.5; done
check "no installed file is left again" test ! -e "$prefix/drive_c/Tablet"
check "the user's settings went as asked" test ! -e "$settings"

wine reg delete 'HKCU\Environment' /v DOSKARY_SIMULATOR /f >/dev/null 2>&1
tablet quit >/dev/null
wait

if [ "$failures" -ne 0 ]; then
  echo "installer test: $failures check(s) failed"
  exit 1
fi
echo "installer test: passed"
