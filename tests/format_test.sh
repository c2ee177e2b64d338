#!/usr/bin/env bash
# Every C++ file of the tree is laid out as .clang-format says: prints the files that are not
# and fails; skips (77) where clang-format is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null || { echo "SKIP: no clang-format (bash scripts/setup.sh installs it)"; exit 77; }
cd "$root"
mapfile -t files < <(find app bench ifstats tests traffic ui usage -name '*.cpp' -o -name '*.h' | sort)
status=0
# One run for every file: clang-format names each file and line it would change.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  status=1
  while read -r f; do
    echo "not laid out as .clang-format says: $f (clang-format -i $f)"
  done < <(grep -oE '^[^:]+\.(cpp|h):[0-9]+' <<<"$report" | cut -d: -f1 | sort -u)
  grep -qE '^[^:]+\.(cpp|h):[0-9]+' <<<"$report" || echo "$report"
fi
echo "${#files[@]} files checked"
exit $status
