#!/usr/bin/env bash
# Counts the instructions the real program spends on idle seconds with daily usage kept and
# not kept (root; valgrind's callgrind, so the count does not depend on how busy the machine
# is): 10 idle ifb links in a namespace of its own, the program offscreen with a private
# home, counting from KEEPING_SETTLE seconds after start for KEEPING_SECONDS seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
settle=${KEEPING_SETTLE:-25}
seconds=${KEEPING_SECONDS:-40}
[ "$(id -u)" -eq 0 ] || { echo "keeping_instructions.sh: needs root for its namespace" >&2; exit 1; }
need_packages valgrind sqlite3
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DWEBMONITOR_BUILD_TESTS=ON >/dev/null
build=$root/build-release

ns=wm-keeping-$$
work=$(mktemp -d)
vpid=
cleanup() {
  if [ -n "$vpid" ]; then kill -KILL "$vpid" 2>/dev/null || true; fi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
links=()
for i in $(seq 0 9); do
  ip -n "$ns" link add "ifb$i" type ifb
  ip -n "$ns" link set "ifb$i" up
  links+=("ifb$i")
done

count() { # mode -> instructions
  local home=$work/$1
  mkdir -p "$home/data/webmonitor"
  if [ "$1" = on ]; then
    "$build/tests/usage_seed" "$home/data/webmonitor/usage.sqlite" 30 "${links[@]}" >/dev/null
    # A limit warning falling due would be a write of its own.
    sqlite3 "$home/data/webmonitor/usage.sqlite" "UPDATE settings SET monthly_limit_bytes = NULL"
  fi
  ip netns exec "$ns" env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --instr-atstart=no \
    --callgrind-out-file="$work/$1.out" "$build/app/webmonitor" >"$work/$1.log" 2>&1 &
  vpid=$!
  sleep "$settle"
  callgrind_control -i on "$vpid" >/dev/null 2>&1
  sleep "$seconds"
  callgrind_control -d "$vpid" >/dev/null 2>&1
  sleep 1
  kill -TERM "$vpid"
  wait "$vpid" || true
  vpid=
  local out
  out=$(find "$work" -name "$1.out*" | sort | tail -n 1)
  sed -n 's/^totals: *//p' "$out"
}
off=$(count off)
on=$(count on)
echo "instructions over $seconds idle seconds, 10 links: not kept $off, kept $on"
awk -v off="$off" -v on="$on" 'BEGIN { printf "kept / not kept: %.3f\n", on / off }'
