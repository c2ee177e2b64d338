#!/usr/bin/env bash
# Runs a Windows program under Wine, as the Windows build's emulator for its tests.
#   wine.sh <program> [argument...]
# Now and then Wine does not start a program at all. Wine says when it has: with its loaddll
# channel on, it reports loading the program's own module before any of the program's code
# runs. A run without that report and with a failing status is started again, up to three
# tries, with a line on stderr naming the program; a program that started keeps whatever
# status it ends with. The channel's lines are taken out of stderr again; stdout is untouched.
# WEBMONITOR_WINE_RETRIES names a file that gets a line for each try again: the program and
# its arguments, which name the test (scripts/test.sh prints them after the run).
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
find_wine || { echo "wine.sh: no Wine (the wine64 package) found" >&2; exit 127; }
[ $# -gt 0 ] || { echo "usage: wine.sh <program> [argument...]" >&2; exit 2; }

# The module as the report names it: a Windows path, its backslashes doubled, then '" at'.
name=${1##*/}
name=${name##*\\}
case "$name" in *.*) ;; *) name=$name.exe ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tries=3

for ((try = 1; ; try++)); do
  rm -f "$work/started"
  (
    WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}+loaddll" "$wine" "$@" 2>&1 1>&3 3>&- |
      WINE_SH_MODULE="\\\\$name\" at " WINE_SH_MARK="$work/started" awk '
        BEGIN { module = tolower(ENVIRON["WINE_SH_MODULE"]) }
        /^[0-9a-f]+:trace:loaddll:/ {
          if (index(tolower($0), module)) { printf "" > ENVIRON["WINE_SH_MARK"]; close(ENVIRON["WINE_SH_MARK"]) }
          next
        }
        { print; fflush() }' >&2 3>&-
    exit "${PIPESTATUS[0]}"
  ) 3>&1
  status=$?
  if [ "$status" -eq 0 ] || [ -e "$work/started" ]; then
    exit "$status"
  fi
  if [ "$try" -ge "$tries" ]; then
    echo "wine.sh: Wine did not start $name in $tries tries (status $status)" >&2
    exit "$status"
  fi
  echo "wine.sh: Wine did not start $name (status $status); starting it again" >&2
  if [ -n "${WEBMONITOR_WINE_RETRIES:-}" ]; then
    echo "$name ${*:2} (status $status, try $((try + 1)) of $tries)" >>"$WEBMONITOR_WINE_RETRIES"
  fi
done
