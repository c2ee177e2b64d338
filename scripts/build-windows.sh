#!/usr/bin/env bash
# Cross-builds the whole program for 64-bit Windows in build-windows/ (mingw-w64, against
# the static Qt and SQLite that scripts/qt-windows.sh and sqlite-windows.sh build once per
# machine); prints that Qt's prefix,
# and nothing else, on stdout. BUILD_TARGET=<target> builds that target alone, as for
# scripts/build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Also builds Qt for Windows once per machine (about 25 minutes on two cores), then cached.
# Built for size, as that Qt is: nothing in the program is fast enough to notice -O3.
"$root/scripts/setup.sh" --windows >&2
qt=$("$root/scripts/qt-windows.sh" | tail -n 1)
sqlite=$("$root/scripts/sqlite-windows.sh" | tail -n 1)
dir=$root/build-windows
toolchain=$qt/lib/cmake/Qt6/qt.toolchain.cmake
# A build made for another Qt (or for none) starts afresh: a toolchain is read only once.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain\$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DWEBMONITOR_BUILD_GUI=ON -DWEBMONITOR_BUILD_BENCH=OFF -DWEBMONITOR_GTEST_SOURCE=/usr/src/googletest \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" >&2
echo "$qt"
