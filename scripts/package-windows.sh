#!/usr/bin/env bash
# The Windows program as users get it (run by scripts/package.sh --windows):
#   dist/webmonitor-<version>-windows-x64.zip          webmonitor.exe (one static file), a
#                                                      readme and the licence texts of all that
#                                                      is linked into it
#   dist/webmonitor-<version>-windows-x64-objects.zip  the program's own object files and the
#                                                      command that links them, so anyone can
#                                                      relink it against a Qt of their own (LGPL)
# The relinking is tried here against the same Qt before anything is written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
umask 022

qt=$(BUILD_TARGET=webmonitor "$root/scripts/build-windows.sh")
dir=$root/build-windows
version=$(sed -n 's/.*ProductVersion\[\] = "\(.*\)";.*/\1/p' "$dir/app/include/app/Version.h")
[ -n "$version" ] || { echo "package-windows.sh: no version in $dir/app/include/app/Version.h" >&2; exit 1; }
name=webmonitor-$version-windows-x64
qt_source=$(dpkg-query -W -f='${source:Package} ${source:Version}' qt6-base-dev)
# What the readme says of Qt and of Windows comes from the build: the version of the Qt it
# linked, and the oldest Windows that all its code was compiled for (_WIN32_WINNT): the
# program's own, from its compile commands, and Qt's, which Qt exports or, when it exports
# none, is the compiler's default that Qt's own build used (Qt's configure wants 10 at least).
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$qt/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
[ -n "$qt_version" ] || { echo "package-windows.sh: no Qt version in $qt/lib/cmake/Qt6" >&2; exit 1; }
winnt_values() { { grep -o '_WIN32_WINNT=0x[0-9A-Fa-f]*' || true; } | cut -d= -f2; }
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
default_winnt=$(echo | "$cxx" -dM -E -x c++ -include windows.h - | sed -n 's/^#define _WIN32_WINNT //p')
own_winnt=$( (cd "$dir" && ninja -t commands app/webmonitor.exe) | winnt_values)
qt_winnt=$(cat "$qt"/lib/cmake/Qt6*/*Targets.cmake | winnt_values)
winnt=$(for v in ${own_winnt:-$default_winnt} ${qt_winnt:-$default_winnt}; do printf '%d\n' "$v"; done | sort -n | tail -n 1)
# The patches Qt was built with, named from their folder so that the readmes say what was
# applied: one line each, indented by the caller's first argument.
qt_patches=("$root"/scripts/qt-windows/*.patch)
[ -e "${qt_patches[0]}" ] || qt_patches=()
patch_lines() {
  if [ ${#qt_patches[@]} -eq 0 ]; then printf '%s(none)\n' "$1"; return; fi
  local f
  for f in "${qt_patches[@]}"; do printf '%s%s\n' "$1" "$(basename "$f")"; done
}
case "$(printf '0x%04X' "${winnt:-0}")" in
  0x0601) windows="Windows 7" ;;
  0x0602) windows="Windows 8" ;;
  0x0603) windows="Windows 8.1" ;;
  0x0A00) windows="Windows 10" ;;
  *) echo "package-windows.sh: no known _WIN32_WINNT in the build (${winnt:-none})" >&2; exit 1 ;;
esac
strip=x86_64-w64-mingw32-strip
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The relinking kit: the program's objects, and its link command with Qt's prefix as $QT.
# Ninja's own command, so the kit links exactly what the build did.
kit=$work/$name-objects
mkdir -p "$kit/objects"
link=$(cd "$dir" && ninja -t commands app/webmonitor.exe | tail -n 1)
link=${link#*: && }
link=${link% && :}
args=()
previous=
for word in $link; do
  case "$previous:$word" in
    -o:*) word=webmonitor.exe ;;
    *:-Wl,--out-implib,*) continue ;;
    *:"$qt"/*) word="\"\$QT\"${word#"$qt"}" ;;
    *:-*|*:*/g++*) ;;
    *)
      if [ -f "$dir/$word" ]; then
        base=$(basename "$word")
        [ ! -e "$kit/objects/$base" ] || { echo "package-windows.sh: two objects named $base" >&2; exit 1; }
        cp "$dir/$word" "$kit/objects/$base"
        word=objects/$base
      fi
      ;;
  esac
  args+=("$word")
  previous=$word
done
compiler=${args[0]}
{
  echo '#!/bin/sh'
  echo "# Links webmonitor.exe $version from the objects beside this script against the static"
  echo "# Qt 6 for Windows in \$QT (built as the program's scripts/qt-windows.sh does, from"
  echo "# $qt_source),"
  echo "# with mingw-w64's g++ (CXX, default ${compiler##*/}). Run it from this folder."
  echo 'set -e'
  echo ': "${QT:?set QT to the install prefix of a static Qt 6 for Windows}"'
  printf 'exec "${CXX:-%s}"' "${compiler##*/}"
  printf ' %s' "${args[@]:1}"
  echo
} >"$kit/relink.sh"
chmod 755 "$kit/relink.sh"
cat >"$kit/README.txt" <<README
webmonitor.exe $version for Windows, as object files

The program links Qt statically. Under the GNU LGPL (version 3, section 4 d 0)
you may relink it with a modified Qt: build your Qt 6 for Windows as a static
library. The program's own was built from $qt_source,
with the options in the program's scripts/qt-windows.sh and these patches of
its scripts/qt-windows/, copied into qt-patches/ here:
$(patch_lines '    ')
Then, in this folder, run

    QT=/path/to/your/qt sh relink.sh

with mingw-w64's g++ on the PATH (CXX names another). The program's source
code is published under the MIT licence as well (LICENSE.txt).
README
cp "$root/LICENSE" "$kit/LICENSE.txt"
mkdir -p "$kit/qt-patches"
[ ${#qt_patches[@]} -eq 0 ] || cp "${qt_patches[@]}" "$kit/qt-patches/"

# Tried once here, against the very Qt the program was built with.
(cd "$kit" && QT=$qt CXX=$compiler sh relink.sh >"$work/relink.log" 2>&1) || {
  cat "$work/relink.log" >&2; echo "package-windows.sh: the relinking kit does not link" >&2; exit 1; }
[ "$(stat -c %s "$kit/webmonitor.exe")" -eq "$(stat -c %s "$dir/app/webmonitor.exe")" ] || {
  echo "package-windows.sh: the relinked program differs in size from the built one" >&2; exit 1; }
rm "$kit/webmonitor.exe"

# The program itself.
out=$work/$name
mkdir -p "$out/licenses"
$strip --strip-all -o "$out/webmonitor.exe" "$dir/app/webmonitor.exe"
cp "$root/LICENSE" "$out/LICENSE.txt"
cp /usr/share/common-licenses/LGPL-3 "$out/licenses/Qt-LGPL-3.0.txt"
cp /usr/share/common-licenses/GPL-3 "$out/licenses/GPL-3.0.txt"
cp /usr/share/doc/libqt6core6/copyright "$out/licenses/Qt-qtbase-copyright.txt"
cp "$root/ui/fonts/OFL.txt" "$out/licenses/Liberation-Sans-OFL-1.1.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$out/licenses/mingw-w64-runtime-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$out/licenses/gcc-runtime-copyright.txt"
cp /usr/share/doc/libsqlite3-0/copyright "$out/licenses/SQLite-copyright.txt"
cat >"$out/README.txt" <<README
VELKOR | Web Monitor $version for Windows (64-bit)

webmonitor.exe is the whole program: put it anywhere and start it. It needs no
installation and no administrator rights. It shows the traffic of every network
interface of this computer, exact to the byte. It needs $windows or later,
64-bit.

It writes nothing to disk until you ask it to. On its Usage page:
- "Keep daily totals on this computer" keeps what each interface received and
  sent per day and per hour in one file,
  %LOCALAPPDATA%\webmonitor\usage.sqlite (SQLite, in your profile's own folder),
  written at most once a minute and when the program ends. It never leaves this
  computer; unticking the box deletes the file. With the counters it kept, the
  program also counts at start what moved while it was not running, as long as
  Windows has not restarted since (the boot is known by when it began: the
  clock's time less the time since start-up, which needs no rights). What moved
  between the last write and a shutdown cannot be known.
- "Monthly limit..." takes MB, GB or TB as providers count them (10^6, 10^9,
  10^12 bytes) and counts the links of network devices, not the loopback or
  virtual ones (VPN tunnels), unless you pick others; the page tells where the
  month is heading at its pace and warns once at 80 % and once at 100 %.
- "Start with the desktop" sets the value "VELKOR Web Monitor" under
  HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run to this
  webmonitor.exe with --compact, so that it starts with its small totals window
  when you log in; unticking removes it. The
  box is ticked only while the value starts this very copy: where it starts a
  copy in another folder, the box's tip names that one, and ticking points the
  value here.

  webmonitor.exe --help          the options
  webmonitor.exe --version       the version
  webmonitor.exe --usage         today, yesterday and this month as kept
  webmonitor.exe --usage --json  the same as JSON, for scripts
  webmonitor.exe --compact       start with the small totals window alone

Licences
- The program: MIT licence, LICENSE.txt.
- Qt $qt_version (qtbase: Core, Gui, Widgets and the Windows platform), (c) The Qt
  Company Ltd. and other contributors, is linked into webmonitor.exe statically
  and used under the GNU Lesser General Public License version 3
  (licenses/Qt-LGPL-3.0.txt, which adds to licenses/GPL-3.0.txt). Its source is
  Debian's source package $qt_source, built as the
  program's scripts/qt-windows.sh says, with its options and these patches of
  its folder scripts/qt-windows/:
$(patch_lines '    ')
  To relink the program against a Qt of your own, $name-objects.zip,
  published beside this file, holds the program's object files and the link
  command. licenses/Qt-qtbase-copyright.txt lists Qt's parts and the code it
  carries (FreeType, HarfBuzz, libpng, zlib, PCRE2, double-conversion, md4c and
  others) with their licences.
- The Liberation Sans fonts inside the program: SIL Open Font License 1.1,
  licenses/Liberation-Sans-OFL-1.1.txt.
- SQLite, for the daily totals, built from Debian's own sqlite3 source package
  and linked in statically: in the public domain (licenses/SQLite-copyright.txt).
- mingw-w64's runtime and GCC's runtime libraries, linked in statically:
  licenses/mingw-w64-runtime-copyright.txt, licenses/gcc-runtime-copyright.txt.
README
# The packed program starts and knows its version (under Wine, in a prefix of its own).
find_wine || { echo "package-windows.sh: no Wine found (bash scripts/setup.sh --windows installs it)" >&2; exit 1; }
wine_prefix "$work/prefix"
shown=$(DISPLAY='' "$wine" "$out/webmonitor.exe" --version 2>/dev/null | tr -d '\r') || true
wine_stop
[ "$shown" = "webmonitor $version" ] || {
  echo "package-windows.sh: the packed webmonitor.exe --version said '$shown'" >&2; exit 1; }
rm -rf "$work/prefix"

# Windows' own line ends for the texts a Windows user opens.
find "$out" "$kit" -name '*.txt' -exec sed -i 's/\r*$/\r/' {} +

mkdir -p "$root/dist"
for folder in "$out" "$kit"; do
  zip_file=$root/dist/$(basename "$folder").zip
  rm -f "$zip_file"
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$work" && find "$(basename "$folder")" -print | LC_ALL=C sort | zip -X -9 -q "$zip_file" -@)
  echo "Built $zip_file ($(stat -c %s "$zip_file") bytes)"
done
size=$(stat -c %s "$root/dist/$name.zip")
limit=$((12 * 1024 * 1024))
[ "$size" -lt "$limit" ] || { echo "package-windows.sh: $name.zip is $size bytes, over $limit" >&2; exit 1; }
