#!/usr/bin/env bash
# Builds SQLite for 64-bit Windows once per machine: a static libsqlite3.a and sqlite3.h,
# compiled with Debian's posix mingw-w64 gcc from the amalgamation (sqlite3.c) that Debian's
# own sqlite3 source package makes, at the host libsqlite3-dev's version.
#   scripts/sqlite-windows.sh                 build it unless the cache holds it; progress goes
#                                             to stderr, the prefix is the last line of stdout
#   scripts/sqlite-windows.sh --print-prefix  print the prefix if it is built, else fail
# The prefix (include/sqlite3.h, lib/libsqlite3.a) lives under
# ${XDG_CACHE_HOME:-$HOME/.cache}/webmonitor/sqlite-windows (SQLITE_WINDOWS_CACHE overrides),
# named by SQLite's version and a hash of the options and the toolchain. Use it with
#   cmake -DSQLite3_INCLUDE_DIR=<prefix>/include -DSQLite3_LIBRARY=<prefix>/lib/libsqlite3.a
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

print_only=0
case "${1:-}" in
  "") ;;
  --print-prefix) print_only=1 ;;
  -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
say() { echo "[sqlite-windows] $*" >&2; }
die() { say "error: $*"; exit 1; }

# The amalgamation is generated on the host: configure, a C compiler and tclsh.
packages=(libsqlite3-dev gcc-mingw-w64-x86-64-posix build-essential tcl dpkg-dev xz-utils)
if [ $print_only -eq 1 ]; then
  absent=$(missing_packages "${packages[@]}")
  [ -z "$absent" ] || die "not built (missing ${absent//$'\n'/ })"
else
  need_packages "${packages[@]}"
fi

# The same SQLite as the Linux build links.
src_version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
version=$(sed -E 's/^[0-9]+://; s/-[^-]*$//' <<<"$src_version")
cc=x86_64-w64-mingw32-gcc-posix
# Built for size, as Qt for Windows is: each function in a section of its own, so that the
# program's link drops what it never calls, and the parts no caller here uses left out.
cflags=(
  -Os
  -ffunction-sections
  -fdata-sections
  -DSQLITE_THREADSAFE=1
  -DSQLITE_OMIT_LOAD_EXTENSION
  -DSQLITE_DQS=0
  -DSQLITE_DEFAULT_MEMSTATUS=0
  -DSQLITE_OMIT_DEPRECATED
  -DSQLITE_OMIT_SHARED_CACHE
)
key=$( {
  printf '%s\n' "$src_version" "$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)" "${cflags[@]}"
  "$cc" --version | head -n 1
} | sha256sum | cut -c1-10)
cache=${SQLITE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/webmonitor/sqlite-windows}
name=$version-$key
prefix=$cache/$name
stamp=$prefix/.webmonitor-complete

if [ -f "$stamp" ]; then echo "$prefix"; exit 0; fi
[ $print_only -eq 0 ] || die "not built: $prefix"

mkdir -p "$cache"
exec 9>"$cache/.$name.lock"
if ! flock -n 9; then
  say "another run is building $name; waiting"
  flock 9
fi
if [ -f "$stamp" ]; then echo "$prefix"; exit 0; fi

has_source() { apt-cache showsrc --only-source sqlite3 2>/dev/null | grep -qx "Version: $src_version"; }

work=$cache/.$name.work
rm -rf "$work"
mkdir -p "$work/src" "$work/amalgamation"
trap 'rm -rf "$work"' EXIT
say "fetching sqlite3 $src_version's source"
if ! has_source; then
  # Lists older than the deb-src entries lack the sources.
  as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
  has_source || die "apt finds no source package sqlite3 $src_version; scripts/deb-src.sh adds the deb-src entries it needs (scripts/setup.sh --windows runs it)"
fi
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
(cd "$work/src" && apt-get "${sandbox[@]}" source -qq --only-source "sqlite3=$src_version" >&2)
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d)
[ "$(wc -l <<<"$tree")" -eq 1 ] || die "no single source tree in $work/src"

# The package ships the canonical sources (with Debian's patches applied); the amalgamation
# is made from them by the host build.
if [ -f "$tree/sqlite3.c" ]; then
  cp "$tree/sqlite3.c" "$tree/sqlite3.h" "$work/amalgamation/"
else
  say "making the amalgamation"
  (cd "$work/amalgamation" && "$tree/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null) \
    || die "the amalgamation did not build"
fi

say "compiling sqlite3.c with $cc"
mkdir -p "$work/stage/include" "$work/stage/lib"
nice "$cc" "${cflags[@]}" -c "$work/amalgamation/sqlite3.c" -o "$work/sqlite3.o"
x86_64-w64-mingw32-ar rcs "$work/stage/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$work/amalgamation/sqlite3.h" "$work/stage/include/"
printf 'sqlite3 %s\n%s\n%s\n' "$src_version" "$("$cc" --version | head -n 1)" "${cflags[*]}" >"$work/stage/.webmonitor-complete"
rm -rf "$prefix"
mv -T "$work/stage" "$prefix"
say "done: $prefix"
echo "$prefix"
