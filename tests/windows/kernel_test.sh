#!/usr/bin/env bash
# Runs the Windows kernel test under Wine inside two network namespaces of its own, joined
# by a veth pair, and removes them again. Exit 77 (skipped) without root, iproute2 or Wine.
#   kernel_test.sh <windows_kernel_test.exe>
set -euo pipefail
test=$1
wine=${WEBMONITOR_WINE:-/usr/lib/wine/wine64}
skip() { echo "Windows kernel test skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
command -v ip >/dev/null || skip "needs iproute2 (ip)"
[ -x "$wine" ] || skip "needs Wine ($wine)"

a=wm-wine-a-$$ b=wm-wine-b-$$
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$a"
ip netns add "$b"
for ns in "$a" "$b"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$a" link set lo up
ip -n "$a" link add vA address 02:00:00:00:0a:01 type veth peer name vB address 02:00:00:00:0b:01 netns "$b"
ip -n "$a" addr add 10.77.0.1/24 dev vA
ip -n "$a" link set vA up
ip -n "$b" link set vB up
# The far end has no address: the datagrams arrive there and are dropped without an answer.
ip -n "$a" neigh replace 10.77.0.2 lladdr 02:00:00:00:0b:01 dev vA nud permanent
index=$(ip -n "$a" -o link show vA | cut -d: -f1)

# The prefix is made inside the namespace too, so every Wine process (the server, the
# driver that reads the interface table) sees the namespace's links.
ip netns exec "$a" env -u DISPLAY -u WAYLAND_DISPLAY WM_VETH_MAC=02-00-00-00-0A-01 WM_VETH_INDEX="$index" \
  WM_PEER=10.77.0.2 sh -c '"$1" wineboot -i >/dev/null 2>&1; exec "$1" "$2"' sh "$wine" "$test"
