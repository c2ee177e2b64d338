#!/usr/bin/env bash
# Builds Qt for 64-bit Windows once per machine: a static qtbase built for size (Core, Gui,
# Widgets, Test; the windows, offscreen and minimal platforms; Fusion and the built-in
# styles), cross-built with Debian's mingw-w64 from Debian's own sources at the host Qt's
# version, whose tools it uses.
#   scripts/qt-windows.sh                 build it unless the cache holds it; progress goes to
#                                         stderr, the install prefix is the last line of stdout
#   scripts/qt-windows.sh --print-prefix  print the prefix if it is built, else fail; no set-up
# The prefix lives outside the work tree, under ${XDG_CACHE_HOME:-$HOME/.cache}/webmonitor/
# qt-windows (QT_WINDOWS_CACHE overrides), named by Qt's and g++'s versions and a hash of the
# options, the toolchain's settings (not its comments) and the patches, so any checkout on the
# machine shares it. Use it with
#   cmake -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/Qt6/qt.toolchain.cmake \
#         -DQT_CHAINLOAD_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# Static plugins: an executable gets the windows platform and style by itself; offscreen and
# minimal need qt_import_plugins(<target> INCLUDE Qt6::QOffscreenIntegrationPlugin ...).
# The build runs at the lowest CPU and I/O priority, QT_WINDOWS_JOBS jobs at once (default:
# the core count); an interrupted build resumes where it stopped when run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake
patches=$root/scripts/qt-windows

print_only=0
case "${1:-}" in
  "") ;;
  --print-prefix) print_only=1 ;;
  -h|--help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
say() { echo "[qt-windows] $*" >&2; }
die() { say "error: $*"; exit 1; }

packages=(qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev xz-utils patch)
if [ $print_only -eq 1 ]; then
  absent=$(missing_packages "${packages[@]}")
  [ -z "$absent" ] || die "not built (missing ${absent//$'\n'/ })"
else
  need_packages "${packages[@]}"
fi

# The source must be the very package the host tools came from.
src_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
qt_version=$(sed -E 's/^[0-9]+://; s/-[^-]*$//; s/[+~].*$//' <<<"$src_version")
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
gcc_version=${gcc_version%%-*}

options=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_QPA_DEFAULT_PLATFORM=windows
  # Parts the program and its tests do not use stay out.
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_zstd=OFF -DFEATURE_direct2d=OFF
  # As configure's -no-opengl: FEATURE_opengl=OFF alone leaves dynamic OpenGL on, which the
  # windows plugin then fails to compile.
  -DINPUT_opengl=no
  # Debian's source leaves out wintab, which tablet events need on Windows.
  -DFEATURE_tabletevent=OFF
  # Built for size: -Os. Unused sections are dropped at every link already (gc_binaries is on
  # by default in a static Qt and passed on to the programs).
  -DFEATURE_optimize_size=ON
  # Features the program never uses but a static link carries anyway, because code it does use
  # refers to them (QWidget to graphics views and effects, the accessibility factory to every
  # widget class, QImageReader to every built-in format, QLabel to Markdown...).
  # The program draws in Fusion everywhere: the native style's plugin would be dead weight.
  -DFEATURE_style_windowsvista=OFF
  -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF
  -DFEATURE_style_stylesheet=OFF
  -DFEATURE_mainwindow=OFF -DFEATURE_dockwidget=OFF -DFEATURE_toolbar=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF
  -DFEATURE_textbrowser=OFF -DFEATURE_toolbox=OFF -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_splashscreen=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF -DFEATURE_scroller=OFF
  -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_wizard=OFF -DFEATURE_errormessage=OFF
  -DFEATURE_inputdialog=OFF -DFEATURE_progressdialog=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_picture=OFF -DFEATURE_whatsthis=OFF
  -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
  -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
  -DFEATURE_mimetype_database=OFF
  -DFEATURE_jalalicalendar=OFF -DFEATURE_hijricalendar=OFF -DFEATURE_islamiccivilcalendar=OFF
  -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
  -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
)
# The toolchain counts by its settings, not its path or its comments: every checkout on the
# machine shares the cache (its path, baked into Qt's toolchain file, is overridden by every
# user through QT_CHAINLOAD_TOOLCHAIN_FILE).
key=$( {
  printf '%s\n' "$src_version" "$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" "${options[@]/#-DCMAKE_TOOLCHAIN_FILE=*/-DCMAKE_TOOLCHAIN_FILE}"
  grep -v '^[[:space:]]*\(#\|$\)' "$toolchain"
  for f in "$patches"/*.patch; do if [ -e "$f" ]; then cat "$f"; fi; done
} | sha256sum | cut -c1-10)
cache=${QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/webmonitor/qt-windows}
name=$qt_version-mingw$gcc_version-$key
prefix=$cache/$name
stamp=$prefix/.webmonitor-complete

# The prefix appears only by a rename of a finished install, with its stamp written last.
if [ -f "$stamp" ]; then echo "$prefix"; exit 0; fi
[ $print_only -eq 0 ] || die "not built: $prefix"

mkdir -p "$cache"
# One build per prefix at a time; a second caller waits and then finds it built.
exec 9>"$cache/.$name.lock"
if ! flock -n 9; then
  say "another run is building $name; waiting"
  flock 9
fi
if [ -f "$stamp" ]; then echo "$prefix"; exit 0; fi

renice -n 19 -p $$ >/dev/null
ionice -c3 -p $$ 2>/dev/null || true
jobs=${QT_WINDOWS_JOBS:-$(nproc)}
work=$cache/.$name.work
# Unfinished builds of other options or versions that no run is building are of no more use.
for old in "$cache"/.*.work; do
  [ -d "$old" ] && [ "$old" != "$work" ] || continue
  old_lock=${old%.work}.lock
  if (exec 8>"$old_lock"; flock -n 8); then
    say "removing the unfinished $(basename "$old")"
    rm -rf "$old" "$old_lock"
  fi
done
mkdir -p "$work"
start=$SECONDS
phase_start=$SECONDS
mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
phase_done() { say "$1 took $(mmss $((SECONDS - phase_start)))"; phase_start=$SECONDS; }
# A pulse every minute, so a long compile or link never looks like a hang.
# It lets go of the lock and ends with the script, however that ends.
( exec 9>&-; while sleep 60 && kill -0 $$ 2>/dev/null; do say "$(mmss $((SECONDS - start))) elapsed"; done ) &
pulse=$!
trap 'kill $pulse 2>/dev/null || true' EXIT

has_source() { apt-cache showsrc --only-source qt6-base 2>/dev/null | grep -qx "Version: $src_version"; }

if [ ! -f "$work/src.ok" ]; then
  say "fetching qtbase $src_version's source"
  if ! has_source; then
    # Lists older than the deb-src entries lack the sources.
    as_root apt-get -o DPkg::Lock::Timeout=300 update -qq >&2
    has_source || die "apt finds no source package qt6-base $src_version; scripts/deb-src.sh adds the deb-src entries it needs (scripts/setup.sh --windows runs it)"
  fi
  rm -rf "$work/src" "$work/build"
  mkdir -p "$work/src"
  sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  (cd "$work/src" && apt-get "${sandbox[@]}" source -qq --only-source "qt6-base=$src_version" >&2)
  dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d)
  [ "$(wc -l <<<"$dir")" -eq 1 ] || die "no single source tree in $work/src"
  got=$(sed -nE 's/.*QT_REPO_MODULE_VERSION "([^"]+)".*/\1/p' "$dir/.cmake.conf")
  [ "$got" = "$qt_version" ] || die "source is Qt $got, host Qt is $qt_version"
  for f in "$patches"/*.patch; do
    [ -e "$f" ] || continue
    say "applying $(basename "$f")"
    patch -d "$dir" -p1 --forward --quiet <"$f"
  done
  mv "$dir" "$work/src/qtbase"
  touch "$work/src.ok"
  phase_done "source fetch"
fi

export NINJA_STATUS="[qt-windows %f/%t %es] "
if [ ! -f "$work/build/build.ninja" ]; then
  say "configuring"
  cmake -S "$work/src/qtbase" -B "$work/build" "${options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  phase_done "configure"
fi
say "building with $jobs jobs"
ninja -C "$work/build" -j "$jobs" >&2 || die "build failed; a second run resumes it"
phase_done "build"

# Installed under a stage that mirrors the real prefix, so every path written into the
# install is already the final one; the rename then makes it appear whole.
rm -rf "$work/stage"
DESTDIR=$work/stage cmake --install "$work/build" >/dev/null
staged=$work/stage$prefix
[ -f "$staged/lib/cmake/Qt6/qt.toolchain.cmake" ] || die "install incomplete: $staged"
printf 'qtbase %s\nmingw-w64 g++ %s\n' "$src_version" "$gcc_version" >"$staged/.webmonitor-complete"
rm -rf "$prefix"
mv -T "$staged" "$prefix"
phase_done "install"
rm -rf "$work"
say "done in $(mmss $((SECONDS - start))); $(du -sh "$prefix" | cut -f1) at $prefix"
echo "$prefix"
