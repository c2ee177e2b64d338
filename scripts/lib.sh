# shellcheck shell=bash
# Sourced by the scripts and the Wine tests for what they share.
#   as_root <command>...          runs it as root: directly when root, else through sudo
#   missing_packages <package>... prints those of the Debian packages not installed, one a line
#   need_packages <package>...    installs those not installed (apt-get; progress on stderr)
#   start_xvfb <dir> [screen]     an X server of its own on a display it picks itself (screen
#                                 default 1024x768x24, log in <dir>/xvfb.log); exports DISPLAY,
#                                 sets xvfb_pid; fails, with the log on stderr, if none starts
#   start_desktop <dir> [screen]  both of the above, the pair tried again (up to three times)
#                                 when the window manager cannot reach the new server
#   find_wine                     sets wine (the 64-bit loader) and wineserver: WEBMONITOR_WINE,
#                                 else wine64 on the PATH, else where the wine64 package put it
#   wine_prefix <dir>             exports a fresh Wine prefix there for what runs next: no
#                                 debug output, no Mono or Gecko to ask for
#   wine_stop                     ends the Wine server of that prefix and every Wine process in it

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local p
  for p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

need_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  # Another apt run (a second script, unattended upgrades) holds the lock for a while at most.
  as_root apt-get -o DPkg::Lock::Timeout=300 update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >&2
}

start_xvfb() {
  local dir=$1 screen=${2:-1024x768x24} fd
  rm -f "$dir/display"
  # Xvfb writes the display it took to fd once it accepts connections: no race for a number.
  exec {fd}>"$dir/display"
  Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec {fd}>&-
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    cat "$dir/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
}

# Starts openbox on $DISPLAY, with `dir` as its home (no session, no user's settings), and
# waits until it manages the screen: a window manager is up once it names itself on the root
# window. Sets wm_pid; if it never comes up, ends it, says what it printed and fails.
start_openbox() {
  local dir=$1
  HOME=$dir openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$wm_pid" 2>/dev/null || true
  cat "$dir/openbox.log" >&2
  if [ -n "${xvfb_pid:-}" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "the X server on $DISPLAY has ended; its log:" >&2
    cat "$dir/xvfb.log" >&2
  fi
  echo "openbox did not start" >&2
  return 1
}

# A busy machine has once left openbox unable to open a display Xvfb had just announced; a
# new server on a new display is then tried, so that one such moment fails no test.
start_desktop() {
  local dir=$1 screen=${2:-1024x768x24} attempt
  for attempt in 1 2 3; do
    start_xvfb "$dir" "$screen" || return 1
    start_openbox "$dir" && return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    [ "$attempt" -lt 3 ] && echo "trying a new X server" >&2
  done
  return 1
}

find_wine() {
  wine=${WEBMONITOR_WINE:-}
  # Debian keeps the loader off the PATH unless the wine package's wrappers are installed.
  [ -n "$wine" ] || wine=$(command -v wine64) ||
    wine=$(dpkg-query -L wine64 2>/dev/null | grep -m 1 '/wine64$') || true
  [ -n "$wine" ] && [ -x "$wine" ] || return 1
  wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver) || return 1
}

wine_prefix() {
  mkdir -p "$1"
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

wine_stop() {
  "$wineserver" -k 2>/dev/null || true
}
