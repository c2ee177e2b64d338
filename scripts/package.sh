#!/usr/bin/env bash
# Builds the Debian package of the program: an optimised, hardened build in build-package/,
# laid out under /usr, written to dist/webmonitor_<version>_amd64.deb and checked by lintian.
#   scripts/package.sh --windows   instead the Windows program (build-windows/), written to
#                                  dist/webmonitor-<version>-windows-x64.zip, with the program's
#                                  object files for relinking against another Qt beside it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
umask 022

if [ "${1:-}" = "--windows" ]; then
  exec "$root/scripts/package-windows.sh"
fi

"$root/scripts/setup.sh"

# Debian's own compiler and linker flags (stack protector, fortify, full RELRO, now-binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
dir=$root/build-package
BUILD_TARGET=webmonitor "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DWEBMONITOR_BUILD_TESTS=OFF -DWEBMONITOR_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"

# The version the program itself reports, so the package never claims another.
version=$("$dir/app/webmonitor" --version | sed -n 's/^webmonitor //p')
[ -n "$version" ] || { echo "package.sh: no version from $dir/app/webmonitor --version" >&2; exit 1; }
arch=$(dpkg --print-architecture)
package=webmonitor
maintainer="The VELKOR | Web Monitor developers <webmonitor@velkor.example>"
# Reproducible timestamps: the last commit's time.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

# Laid out as dpkg's tools expect: the package's tree in debian/<package>.
stage=$dir/debian/$package
rm -rf "$dir/debian"
DESTDIR=$stage cmake --install "$dir" >/dev/null
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/$package"
gzip -9n "$stage/usr/share/man/man1/$package.1"

doc=$stage/usr/share/doc/$package
mkdir -p "$doc"
{
  cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: VELKOR | Web Monitor
Upstream-Contact: $maintainer
Comment: The program is linked dynamically against Qt 6 (packages libqt6core6,
 libqt6gui6 and libqt6widgets6), which it uses under the GNU Lesser General
 Public License version 3 (LGPL-3.0-only); the full text is in
 /usr/share/common-licenses/LGPL-3, and those packages' own copyright files
 give Qt's terms in full. No part of Qt is included in this package.
 GoogleTest and Google Benchmark serve only the test suite and the
 benchmarks; they are neither linked into the program nor shipped.

Files: *
Copyright: 2026 The VELKOR | Web Monitor developers
License: MIT

Files: ui/fonts/*
Copyright:
 Digitized data copyright (c) 2010 Google Corporation with Reserved Font Arimo, Tinos and Cousine.
 Copyright (c) 2012 Red Hat, Inc. with Reserved Font Name Liberation.
Comment: Liberation Sans 2.1.5, Regular and Bold, unmodified, built into the
 program as resources so that its texts fit their fields on any machine.
License: OFL-1.1

License: MIT
COPYRIGHT
  # The licence's terms as in LICENSE, after its title and copyright line.
  sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
  echo
  echo "License: OFL-1.1"
  sed -n '/^SIL OPEN FONT LICENSE/,$p' "$root/ui/fonts/OFL.txt" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
changelog_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
cat <<CHANGELOG | gzip -9n >"$doc/changelog.gz"
$package ($version) unstable; urgency=medium

  * First packaged release: the monitor, its manual page, desktop entry
    and software-centre metadata.

 -- $maintainer  $changelog_date
CHANGELOG

# Library dependencies as dpkg-shlibdeps finds them; it wants a debian/control to read.
mkdir "$stage/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$dir/debian/control"
shlibs=$(cd "$dir" && dpkg-shlibdeps -O "debian/$package/usr/bin/$package" | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $shlibs
Suggests: qt6-wayland
Section: net
Priority: optional
Homepage: https://velkor.example/
Description: desktop monitor of the network traffic of every interface
 VELKOR | Web Monitor watches the traffic of every network interface of
 this machine. Once a second it reads the interface table and keeps, for
 each interface and each direction (received and sent), the bytes of the
 last second, the peak, the average and the total since start or the last
 clear, exact to the byte.
 .
 The main window shows one interface at a time, with a tab per interface;
 its History page draws the last 5 minutes, and its Interfaces page lists
 every interface at once. A small window that stays on top shows only the
 two totals. No privileges are needed.
CONTROL
find "$stage" -type d -exec chmod 0755 {} +

mkdir -p "$root/dist"
deb=$root/dist/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "Built $deb"
lintian --fail-on error --info "$deb"
echo "lintian: no errors"
