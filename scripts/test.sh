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
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"

# Runs the tests of a Windows build under Wine.
run_under_wine() {
  # A fresh Wine prefix for this run, with no Mono or Gecko to ask for, and an X server of
  # its own: Wine's desktop process takes the display of the first program it serves, and
  # the tests through the Windows platform need one.
  work=$(mktemp -d)
  find_wine || { echo "test.sh: no Wine found (bash scripts/setup.sh --windows installs it)" >&2; exit 1; }
  wine_prefix "$work/prefix"
  unset WAYLAND_DISPLAY
  xvfb_pid=
  trap 'wine_stop; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  start_xvfb "$work"
  # One server for the whole run: left to itself it exits between two tests, and a test
  # that starts in that moment fails with "recvmsg: Connection reset by peer".
  "$wineserver" -p
  "$wine" wineboot -i >/dev/null 2>&1
  # Every test program runs through tests/windows/wine.sh, which starts one again only when
  # Wine did not start it and records it here; any other failure fails the run.
  export WEBMONITOR_WINE_RETRIES=$work/retries
  status=0
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" "${@:2}" || status=$?
  if [ -s "$WEBMONITOR_WINE_RETRIES" ]; then
    echo "Wine did not start these at first; each ran again:"
    sed 's/^/  /' "$WEBMONITOR_WINE_RETRIES"
  fi
  return $status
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
  # The benchmarks are not run here; the plain build compiles them.
  options=(-DWEBMONITOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DWEBMONITOR_BUILD_BENCH=OFF)
fi
"$root/scripts/build.sh" "$dir" "${options[@]}"
# Widget tests draw without a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
