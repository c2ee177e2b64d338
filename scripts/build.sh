#!/usr/bin/env bash
# Configures and builds incrementally with Ninja, one job per core.
#   scripts/build.sh [build-dir] [extra cmake options...]
# Options given on a later run are applied to the existing build too.
# BUILD_TARGET=<target> builds that target alone (default: everything).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
target=()
[ -n "${BUILD_TARGET:-}" ] && target=(--target "$BUILD_TARGET")
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
