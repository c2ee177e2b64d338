#!/usr/bin/env bash
# Runs a command on a desktop of its own: an Xvfb server, the openbox window manager and,
# where installed, a tint2 panel along the bottom (which takes its height from the screen's
# available area), all ended again afterwards. Exit 77 (skipped) without Xvfb or openbox.
#   x11_desktop.sh [--size WxH] <command> [arguments...]
# The command gets DISPLAY; X11_DESKTOP_PANEL=1 in its environment when the panel is up.
set -euo pipefail
# shellcheck source=../scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
size=1600x1000
if [ "${1:-}" = "--size" ]; then
  size=$2
  shift 2
fi
for command in Xvfb openbox xprop; do
  command -v "$command" >/dev/null || { echo "SKIP: needs $command"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

unset WAYLAND_DISPLAY
start_desktop "$work" "${size}x24"
pids+=("$xvfb_pid" "$wm_pid")

unset X11_DESKTOP_PANEL
if command -v tint2 >/dev/null; then
  HOME=$work tint2 >"$work/tint2.log" 2>&1 &
  pids+=($!)
  # The panel is in place once the window manager has taken its strut off the work area.
  height=${size#*x}
  for _ in $(seq 100); do
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | cut -d, -f4 | tr -d ' ')
    [ -n "$area" ] && [ "$area" -lt "$height" ] && break
    sleep 0.1
  done
  [ -n "$area" ] && [ "$area" -lt "$height" ] || { cat "$work/tint2.log" >&2; echo "x11_desktop.sh: the panel took no room" >&2; exit 1; }
  export X11_DESKTOP_PANEL=1
fi

status=0
"$@" || status=$?
exit $status
