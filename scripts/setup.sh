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
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest zip unzip)
fi
need_packages "${packages[@]}"
if [ "${1:-}" = "--windows" ]; then
  "$root/scripts/deb-src.sh"
  "$root/scripts/qt-windows.sh" >/dev/null
  "$root/scripts/sqlite-windows.sh" >/dev/null
fi
