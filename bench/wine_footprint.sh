#!/usr/bin/env bash
# Peak RSS of the Windows program under Wine beside a bare Qt window built the same way
# (bench/bare_window.cpp against the same static Qt), in one fresh Wine prefix on an Xvfb of
# its own, the runs interleaved; and the sizes of the two stripped executables and of the
# zip users get. Not part of the test suite.
#   WINE_FOOTPRINT_SECONDS  how long each program runs before its RSS is read (default 10)
#   WINE_FOOTPRINT_RUNS     runs of each program (default 3)
#   WINE_FOOTPRINT_BEFORE   another build's webmonitor.exe, run beside it as wm-before.exe, so
#                           that a change is measured before and after in one run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
seconds=${WINE_FOOTPRINT_SECONDS:-10}
runs=${WINE_FOOTPRINT_RUNS:-3}

BUILD_TARGET=webmonitor "$root/scripts/build-windows.sh" >/dev/null
BUILD_TARGET=bare_window "$root/scripts/build-windows.sh" >/dev/null
build=$root/build-windows
find_wine || { echo "wine_footprint.sh: no Wine found (bash scripts/setup.sh --windows installs it)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  wine_stop
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
wine_prefix "$work/prefix"
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1

# Stripped copies, as the zip carries the program.
mkdir -p "$work/bin"
for exe in app/webmonitor.exe bench/bare_window.exe; do
  x86_64-w64-mingw32-strip -o "$work/bin/$(basename "$exe")" "$build/$exe"
done
before=${WINE_FOOTPRINT_BEFORE:-}
[ -n "$before" ] && x86_64-w64-mingw32-strip -o "$work/bin/wm-before.exe" "$before"
exes=("$work/bin/webmonitor.exe" "$work/bin/bare_window.exe" ${before:+"$work/bin/wm-before.exe"})

# One run: the program's peak RSS in kB after `seconds`. Under Wine a Windows process is a
# Linux process whose name is the executable's.
measure() {
  local exe=$1 name
  name=$(basename "$exe")
  "$wine" "$exe" >"$work/log" 2>&1 &
  local launcher=$!
  for ((wait = 0; wait < 300; wait++)); do
    pid=$(pgrep -n -x "${name:0:15}" || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "wine_footprint.sh: $name did not start" >&2; cat "$work/log" >&2; exit 1; }
  sleep "$seconds"
  awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"
  kill "$pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  pid=
}

# How much of an executable a first touch maps, and so the peak RSS, depends on how its pages
# came into the page cache: the copies just written above would map whole large folios (all
# of a 13 MB executable resident). So the cache is emptied and each program started once,
# unmeasured, to read it from disk as an installed program is.
sync
echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || echo "wine_footprint.sh: could not empty the page cache (needs root); figures lean high" >&2
for exe in "${exes[@]}"; do
  measure "$exe" >/dev/null
done

results=$work/results
: >"$results"
for ((run = 1; run <= runs; run++)); do
  for exe in "${exes[@]}"; do
    echo "$(basename "$exe") $run $(measure "$exe")" >>"$results"
  done
done

echo "Peak RSS under Wine after ${seconds} s, MB"
sort "$results" | awk '{ printf "%-16s %4d %8.1f\n", $1, $2, $3 / 1024 }'
awk '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { rss[$1] = rss[$1] " " $3 }
  END {
    printf "medians: webmonitor.exe %.1f, bare_window.exe %.1f, difference %+.1f MB\n",
      median(rss["webmonitor.exe"]) / 1024, median(rss["bare_window.exe"]) / 1024,
      (median(rss["webmonitor.exe"]) - median(rss["bare_window.exe"])) / 1024
    if ("wm-before.exe" in rss)
      printf "         wm-before.exe %.1f, difference %+.1f MB\n", median(rss["wm-before.exe"]) / 1024,
        (median(rss["wm-before.exe"]) - median(rss["bare_window.exe"])) / 1024
  }' "$results"
echo "Stripped executables:"
ls -l "$work/bin" | awk 'NR > 1 { printf "  %-16s %9d bytes (%.1f MB)\n", $9, $5, $5 / 1048576 }'
