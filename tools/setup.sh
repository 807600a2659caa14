#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine and
# creates the Wine prefix inside the build folder. Safe to run again.
set -euo pipefail
prefix="${1:?usage: setup.sh WINEPREFIX}"

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix   >/dev/null || need+=(g++-mingw-w64-i686-posix)
command -v x86_64-w64-mingw32-windres   >/dev/null || need+=(binutils-mingw-w64-x86-64)
command -v cmake  >/dev/null || need+=(cmake)
command -v make   >/dev/null || need+=(make)
command -v Xvfb   >/dev/null || need+=(xvfb xauth)
command -v wine   >/dev/null || need+=(wine)
command -v wine64 >/dev/null || need+=(wine64)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${need[@]}"
fi

if [ ! -f "$prefix/system.reg" ]; then
  echo "setup: creating the Wine prefix in $prefix"
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
  [ -f "$prefix/system.reg" ] || { echo "setup: wineboot did not create $prefix" >&2; exit 1; }
fi
