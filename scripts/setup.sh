#!/usr/bin/env bash
# Installs what the monitor needs to build, test and run on Debian 12.
# Installs only what is missing, so it is safe to run again.
#   setup.sh            the program, its tests and benchmarks
#   setup.sh --windows  also the Windows cross build: mingw-w64, Wine, GoogleTest's sources,
#                       and a static Qt for Windows built once per machine (scripts/qt-windows.sh;
#                       about 25 minutes on two cores, then cached outside the work tree)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools fonts-dejavu-core fonts-liberation fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 procps xvfb xauth
  qt6-gtk-platformtheme gnome-themes-extra qt6ct
  desktop-file-utils appstream lintian x11-utils xdotool libxcb1-dev openbox tint2
)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest zip unzip)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = "--windows" ]; then
  "$(dirname "$0")/qt-windows.sh" >/dev/null
fi
