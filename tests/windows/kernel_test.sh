#!/usr/bin/env bash
# Runs the Windows kernel test under Wine inside two network namespaces of its own, joined
# by a veth pair, and removes them again. Exit 77 (skipped) without root, iproute2 or Wine.
#   kernel_test.sh <windows_kernel_test.exe>
set -euo pipefail
test=$1
# shellcheck source=pair.sh
. "$(dirname "$0")/pair.sh"
wine_test_needs "Windows kernel test"

a=wm-wine-a-$$ b=wm-wine-b-$$
work=$(mktemp -d)
wine_prefix "$work/prefix"
cleanup() {
  wine_stop
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_pair "$a" "$b" 02:00:00:00:0a:01 02:00:00:00:0b:01
ip -n "$a" addr add 10.77.0.1/24 dev vA
# The far end has no address: the datagrams arrive there and are dropped without an answer.
ip -n "$a" neigh replace 10.77.0.2 lladdr 02:00:00:00:0b:01 dev vA nud permanent
index=$(ip -n "$a" -o link show vA | cut -d: -f1)

# The prefix is made inside the namespace too, so every Wine process (the server, the
# driver that reads the interface table) sees the namespace's links.
# WM_IP: the test changes vA's addresses with iproute2, which Wine starts as any program.
ip netns exec "$a" env -u DISPLAY -u WAYLAND_DISPLAY WM_VETH_MAC=02-00-00-00-0A-01 WM_VETH_INDEX="$index" \
  WM_PEER=10.77.0.2 WM_IP="$(command -v ip)" sh -c '"$1" wineboot -i >/dev/null 2>&1; exec "$3" "$2"' sh "$wine" "$test" "$wine_run"
