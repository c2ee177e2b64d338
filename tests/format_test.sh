#!/usr/bin/env bash
# Every C++ file of the tree is laid out as .clang-format says: prints the files that are not
# and fails; skips (77) where clang-format is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null || { echo "SKIP: no clang-format (bash scripts/setup.sh installs it)"; exit 77; }
cd "$root"
mapfile -t files < <(find app bench ifstats tests traffic ui usage -name '*.cpp' -o -name '*.h' | sort)
status=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not laid out as .clang-format says: $f (clang-format -i $f)"
    status=1
  fi
done
echo "${#files[@]} files checked"
exit $status
