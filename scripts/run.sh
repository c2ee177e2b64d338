#!/usr/bin/env bash
# Sets everything up, builds the monitor (not the tests or benchmarks), and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program needs a desktop to show its windows on; say so before building anything.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "webmonitor: no X11 or Wayland display found; set DISPLAY or WAYLAND_DISPLAY" >&2
  exit 1
fi
"$root/scripts/setup.sh"
BUILD_TARGET=webmonitor "$root/scripts/build.sh" "$root/build"
exec "$root/build/app/webmonitor"
