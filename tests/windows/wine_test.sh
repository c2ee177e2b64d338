#!/usr/bin/env bash
# tests/windows/wine.sh against a stand-in for Wine that follows a plan, one step a call:
# start:N reports loading the program's module, writes to both streams and ends with status
# N; other:N reports only a system DLL; none:N reports nothing. A run Wine did not start is
# started again, up to three tries; a program that started keeps its status, even one that
# ended with no output at all, and is never run twice. Each try again is recorded with the
# program's arguments, which name the test.
set -uo pipefail
runner=$(cd "$(dirname "$0")" && pwd)/wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/wine64" <<'FAKE'
#!/usr/bin/env bash
calls=$(($(cat "$FAKE_DIR/calls" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$FAKE_DIR/calls"
echo "$WINEDEBUG" >"$FAKE_DIR/winedebug"
read -r -a plan <<<"$FAKE_PLAN"
step=${plan[$((calls - 1))]:-${plan[-1]}}
path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case ${step%%:*} in
  start)
    printf '0024:trace:loaddll:build_module Loaded L"Z:%s" at 0000000140000000: native\n' "${path//\//\\\\}" >&2
    echo "out $2"
    echo "err $2" >&2 ;;
  other)
    echo '0024:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\kernel32.dll" at 000000007B600000: builtin' >&2 ;;
esac
exit "${step#*:}"
FAKE
printf '#!/bin/sh\n' >"$work/wineserver"
chmod +x "$work/wine64" "$work/wineserver"
: >"$work/Case_Test.exe"

failures=0
# plan | status wanted | calls wanted | stdout wanted | stderr wanted (grep -E, "" for empty)
cases=(
  "start:0|0|1|out x|^err x$"
  "start:1|1|1|out x|^err x$"
  "start:5 none:0|5|1|out x|^err x$"
  "none:1 start:0|0|2|out x|^wine.sh: Wine did not start Case_Test.exe \(status 1\); starting it again$"
  "other:53 none:53 start:0|0|3|out x|starting it again"
  "none:53|53|3||^wine.sh: Wine did not start Case_Test.exe in 3 tries \(status 53\)$"
  "none:0|0|1||"
)
for c in "${cases[@]}"; do
  IFS='|' read -r plan status calls out err <<<"$c"
  rm -f "$work/calls" "$work/retries"
  got_out=$(FAKE_DIR=$work FAKE_PLAN=$plan WEBMONITOR_WINE=$work/wine64 WINEDEBUG=-all WEBMONITOR_WINE_RETRIES=$work/retries \
    "$runner" "$work/Case_Test.exe" x 2>"$work/err")
  got_status=$?
  got_calls=$(cat "$work/calls")
  problems=()
  [ "$got_status" = "$status" ] || problems+=("status $got_status, not $status")
  [ "$got_calls" = "$calls" ] || problems+=("$got_calls runs, not $calls")
  [ "$got_out" = "$out" ] || problems+=("stdout '$got_out', not '$out'")
  if [ -z "$err" ]; then
    [ ! -s "$work/err" ] || problems+=("stderr not empty")
  else
    grep -qE "$err" "$work/err" || problems+=("stderr without /$err/")
  fi
  ! grep -q ':trace:loaddll:' "$work/err" || problems+=("Wine's report left in stderr")
  records=$(grep -c '^Case_Test.exe x (status [0-9]*, try [23] of 3)$' "$work/retries" 2>/dev/null)
  [ "${records:-0}" -eq $((calls - 1)) ] || problems+=("${records:-0} tries again recorded, not $((calls - 1))")
  [ "$(cat "$work/winedebug")" = "-all,+loaddll" ] || problems+=("WINEDEBUG $(cat "$work/winedebug")")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $plan"
  else
    echo "FAIL: $plan: ${problems[*]}"
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
