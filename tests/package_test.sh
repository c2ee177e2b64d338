#!/usr/bin/env bash
# The Debian package installed and removed for real: apt-get installs dist/'s package, the
# installed program answers --version and maps its main window on an X server of the test's
# own, every file sits where the desktop looks for it, and a purge leaves none of them.
# Needs root; never leaves the package installed.
#   tests/package_test.sh [package.deb]     (default: the newest in dist/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
package=webmonitor

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
deb=${1:-}
if [ -z "$deb" ]; then
  # The newest, as scripts/package.sh last wrote it.
  deb=$(ls -t "$root"/dist/${package}_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "FAIL: no package in dist/; bash scripts/package.sh builds it"; exit 1; }
fi
deb=$(realpath "$deb")
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP: $package is installed already; this test installs and purges it, so it leaves that one alone"
  exit 77
fi

work=$(mktemp -d)
xvfb=
program=
cleanup() {
  set +e
  [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed\|half\|unpacked'; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -qq "$package" >/dev/null 2>&1 ||
      dpkg --purge "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Interrupted too, the package goes.
trap 'exit 130' INT TERM HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

version=$(dpkg-deb -f "$deb" Version)
echo "Installing $deb"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; exit 1; }
dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' || { fail "not installed after apt-get"; exit 1; }
dpkg -L "$package" >"$work/files"

# The installed program, from the search path, without any display.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM webmonitor --version) &&
  [ "$got" = "webmonitor $version" ] && pass "webmonitor --version: $got" || fail "webmonitor --version said '$got', not 'webmonitor $version'"
[ "$(command -v webmonitor)" = /usr/bin/webmonitor ] && pass "on the search path" || fail "webmonitor is not /usr/bin/webmonitor"
readelf -S /usr/bin/webmonitor | grep -q '\.symtab' && fail "/usr/bin/webmonitor is not stripped" || pass "binary stripped"

id=example.velkor.webmonitor
for file in /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/webmonitor.svg /usr/share/icons/hicolor/256x256/apps/webmonitor.png \
            /usr/share/man/man1/webmonitor.1.gz /usr/share/doc/webmonitor/copyright; do
  [ -s "$file" ] && grep -qxF "$file" "$work/files" && pass "$file" || fail "$file missing or not the package's"
done
grep -qx 'Exec=webmonitor' /usr/share/applications/$id.desktop && pass "desktop entry starts webmonitor" || fail "desktop entry's Exec"
zcat /usr/share/man/man1/webmonitor.1.gz | grep -q '^\.SH OPTIONS' && pass "manual page readable" || fail "manual page"
if command -v man >/dev/null; then
  [ "$(man -w webmonitor)" = /usr/share/man/man1/webmonitor.1.gz ] && pass "man finds the page" || fail "man -w webmonitor"
fi

# The installed program on an X server of our own: its main window must be mapped.
start_xvfb "$work" 1280x1024x24 2>&1 || { fail "Xvfb did not start"; exit 1; }
xvfb=$xvfb_pid
display=${DISPLAY#:}

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$display" XDG_RUNTIME_DIR="$work" webmonitor >"$work/program.log" 2>&1 &
program=$!
window=
for _ in $(seq 150); do
  window=$(DISPLAY=":$display" xdotool search --onlyvisible --classname '^webmonitor$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
if [ -n "$window" ]; then
  info=$(DISPLAY=":$display" xwininfo -id "$window")
  title=$(DISPLAY=":$display" xdotool getwindowname "$window")
  grep -q 'Map State: IsViewable' <<<"$info" && [[ $title == *"Web Monitor"* ]] && pass "main window mapped: $title" ||
    fail "window $window ('$title') is not the main window, viewable"
else
  cat "$work/program.log"
  DISPLAY=":$display" xwininfo -root -tree | head -40
  fail "no window of class webmonitor mapped within 30 s"
fi
kill -0 "$program" 2>/dev/null && pass "still running" || fail "the program ended: $(cat "$work/program.log")"
kill "$program" 2>/dev/null; wait "$program" 2>/dev/null || true
program=

# Purged, nothing of the package is left: no file, and no directory it alone had.
echo "Purging $package"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -qq "$package" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get remove --purge"; }
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed' && fail "still known to dpkg after the purge"
left=0
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "left behind: $path"; left=1; fi
done <"$work/files"
for dir in /usr/share/doc/$package; do
  [ -e "$dir" ] && { fail "left behind: $dir"; left=1; }
done
[ $left -eq 0 ] && pass "no file of the package left ($(wc -l <"$work/files") paths checked)"

if [ $failures -gt 0 ]; then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: passed"
