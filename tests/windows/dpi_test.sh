#!/usr/bin/env bash
# Runs a Qt test under Wine at a given scale: in a Wine prefix of its own whose display is
# set to that many dots per inch (HKCU\Control Panel\Desktop\LogPixels), on a desktop of
# its own with a panel (tests/x11_desktop.sh, 1600 x 1000), and prints its log (through the
# Windows platform its standard output is lost under Wine). Exit 77 (skipped) without Wine,
# Xvfb or openbox.
#   dpi_test.sh <dpi> <test.exe> [arguments...]
set -euo pipefail
dpi=$1
shift
# shellcheck source=../../scripts/lib.sh
. "$(dirname "$0")/../../scripts/lib.sh"
find_wine || { echo "SKIP: needs Wine (wine64)"; exit 77; }

work=$(mktemp -d)
wine_prefix "$work/prefix"
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT

run() {
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # The prefix's server keeps the setting only once it has written it out.
  "$wineserver" -w
  echo "Wine at $dpi dpi"
  local status=0
  "$wine" "$@" -o "Z:$work/log.txt,txt" || status=$?
  tr -d '\r' <"$work/log.txt"
  return $status
}
export -f run
export wine wineserver dpi work
status=0
bash "$(dirname "$0")/../x11_desktop.sh" bash -c 'run "$@"' run "$@" || status=$?
exit $status
