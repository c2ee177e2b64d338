#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --windows    the Qt-free libraries and their tests cross-built for
#                                Windows (mingw-w64) in build-windows/, run under Wine
#   scripts/test.sh --windows-gui [ctest options]
#                                the whole program and every test cross-built against a
#                                static Qt for Windows (scripts/qt-windows.sh) in
#                                build-windows-gui/, run under Wine; not yet part of CI
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Runs the tests of a Windows build under Wine.
run_under_wine() {
  # A fresh Wine prefix for this run, with no display, Mono or Gecko to ask for.
  work=$(mktemp -d)
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  # One server for the whole run: left to itself it exits between two tests, and a test
  # that starts in that moment fails with "recvmsg: Connection reset by peer".
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  # Now and then Wine fails to start a program at all (no output, no time taken); such a
  # test runs again, while a test that fails runs its three times and stays failed.
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" --repeat until-pass:3 "${@:2}"
}

if [ "${1:-}" = "--windows" ]; then
  "$root/scripts/setup.sh" --windows
  dir=$root/build-windows
  "$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DWEBMONITOR_BUILD_GUI=OFF -DWEBMONITOR_BUILD_BENCH=OFF -DWEBMONITOR_GTEST_SOURCE=/usr/src/googletest
  run_under_wine "$dir"
  exit 0
fi

if [ "${1:-}" = "--windows-gui" ]; then
  shift
  "$root/scripts/setup.sh" --windows
  # Qt for Windows, built once per machine (about 25 minutes on two cores) and cached.
  qt=$("$root/scripts/qt-windows.sh" | tail -n 1)
  dir=$root/build-windows-gui
  "$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DWEBMONITOR_BUILD_GUI=ON -DWEBMONITOR_BUILD_BENCH=OFF -DWEBMONITOR_GTEST_SOURCE=/usr/src/googletest
  run_under_wine "$dir" "$@"
  exit 0
fi

"$root/scripts/setup.sh"
dir=$root/build
options=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=$root/build-asan
  options=(-DWEBMONITOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
"$root/scripts/build.sh" "$dir" "${options[@]}"
# Widget tests draw without a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
