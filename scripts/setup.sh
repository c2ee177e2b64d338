#!/usr/bin/env bash
# Installs what the monitor needs to build, test and run on Debian 12.
# Installs only what is missing, so it is safe to run again.
#   setup.sh            the program, its tests and benchmarks
#   setup.sh --windows  also the Windows cross build: mingw-w64, Wine, GoogleTest's sources,
#                       deb-src entries for apt's archives where they lack one (scripts/deb-src.sh,
#                       so that apt can fetch Qt's and SQLite's source), a static Qt for Windows built
#                       once per machine (scripts/qt-windows.sh; about 25 minutes on two cores, then
#                       cached outside the work tree), and SQLite for Windows the same way
#                       (scripts/sqlite-windows.sh, about a minute)
#   setup.sh --windows --packages-only
#                       the packages and deb-src entries of --windows, but nothing built
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools fonts-dejavu-core fonts-liberation fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3
  iproute2 procps xvfb xauth
  qt6-gtk-platformtheme gnome-themes-extra qt6ct
  clang-format desktop-file-utils appstream lintian x11-utils xdotool libxcb1-dev openbox tint2 dbus-daemon
  libglib2.0-bin systemd
)
windows=0 build=1
for arg; do
  case $arg in
    --windows) windows=1 ;;
    --packages-only) build=0 ;;
    *) echo "usage: $0 [--windows [--packages-only]]" >&2; exit 2 ;;
  esac
done
if [ $windows -eq 1 ]; then
  # With what qt-windows.sh and sqlite-windows.sh install, so that one apt run does it all.
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest zip unzip dpkg-dev xz-utils patch tcl)
fi
need_packages "${packages[@]}"
if [ $windows -eq 1 ]; then
  "$root/scripts/deb-src.sh"
  [ $build -eq 1 ] || exit 0
  "$root/scripts/qt-windows.sh" >/dev/null
  "$root/scripts/sqlite-windows.sh" >/dev/null
fi
