#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --windows [ctest options]
#                                the whole program and every test cross-built for Windows
#                                (mingw-w64, against a static Qt built by scripts/qt-windows.sh)
#                                in build-windows/, run under Wine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Runs the tests of a Windows build under Wine.
run_under_wine() {
  # A fresh Wine prefix for this run, with no Mono or Gecko to ask for, and an X server of
  # its own: Wine's desktop process takes the display of the first program it serves, and
  # the tests through the Windows platform need one.
  work=$(mktemp -d)
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset WAYLAND_DISPLAY
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "test.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n 1 "$work/display")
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
  shift
  "$root/scripts/build-windows.sh" >/dev/null
  run_under_wine "$root/build-windows" "$@"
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
