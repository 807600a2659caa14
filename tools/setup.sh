#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine and
# creates the Wine prefix inside the build folder. Safe and quick to run again.
set -euo pipefail
prefix="$(realpath -m "${1:?usage: setup.sh WINEPREFIX}")"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

need=()
for package in g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
               cmake ninja-build xvfb xserver-xephyr xauth wine wine64 googletest nlohmann-json3-dev \
               locales fonts-wqy-microhei nsis clang libclang-rt-14-dev python3 \
               libxrandr2 libxrender1 libxi6 libxinerama1 libxcursor1 libxcomposite1 libxext6; do
  installed "$package" || need+=("$package")
done
installed wine32:i386 || need+=(wine32:i386)

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: these packages are missing: ${need[*]}" >&2
    echo "setup: run 'make' as root once (or install them with apt-get) and try again" >&2
    exit 1
  fi
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The settings application's Chinese screenshots run it under a Chinese
# locale, which Debian does not generate by default.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: the zh_CN.UTF-8 locale is missing; run 'make' as root once" >&2
    exit 1
  fi
  echo "setup: generating the zh_CN.UTF-8 locale"
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

if [ ! -f "$prefix/system.reg" ]; then
  echo "setup: creating the Wine prefix in $prefix"
  mkdir -p "$prefix"
  # No menu entries or file associations in the user's home for a test prefix.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
  [ -f "$prefix/system.reg" ] || { echo "setup: wineboot did not create $prefix" >&2; exit 1; }
fi

# The settings application writes its texts in "微软雅黑" (Microsoft YaHei);
# Wine draws them with the free CJK font installed above.
if ! grep -q 'WenQuanYi Micro Hei' "$prefix/user.reg" 2>/dev/null; then
  echo "setup: mapping the settings application's font to WenQuanYi Micro Hei"
  for name in "微软雅黑" "Microsoft YaHei"; do
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /d "WenQuanYi Micro Hei" /f \
      >/dev/null 2>&1 || true
  done
  WINEPREFIX="$prefix" wineserver -w || true
  grep -q 'WenQuanYi Micro Hei' "$prefix/user.reg" || { echo "setup: could not map the font" >&2; exit 1; }
fi

# A program that crashes in a test run ends at once with its backtrace on
# standard error. Wine's default puts up a crash dialog instead and keeps the
# program alive behind it, holding its windows, pipes and single-instance
# mutex, so every later test that starts the same program fails with it.
if ! grep -q '"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" 2>/dev/null; then
  echo "setup: turning off Wine's crash dialog in the test prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
  grep -q '"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" ||
    { echo "setup: could not turn off the crash dialog" >&2; exit 1; }
fi
