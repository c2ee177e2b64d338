# shellcheck shell=bash
# Sourced by the Wine tests that run in network namespaces of their own.
#   wine_test_needs <what> [command ...]   exit 77 with a message unless root, iproute2, Wine
#                                          and the commands named are there
#   make_pair <a> <b> <mac of vA> <mac of vB>
#                                          namespaces a and b, IPv6 off in both (no router
#                                          solicitations, no DAD), joined by veth vA (in a,
#                                          with lo) and vB (in b), both up
# and, from scripts/lib.sh, wine and wineserver (found), wine_prefix and wine_stop; wine_run
# runs a test's own program, starting it again only when Wine did not start it (wine.sh).
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
find_wine || wine=
# shellcheck disable=SC2034 # for the tests that source this file
wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine.sh

wine_test_needs() {
  local what=$1 command
  shift
  skip() { echo "$what skipped: $1"; exit 77; }
  [ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
  command -v ip >/dev/null || skip "needs iproute2 (ip)"
  [ -n "$wine" ] || skip "needs Wine (the wine64 package)"
  for command in "$@"; do command -v "$command" >/dev/null || skip "needs $command"; done
}

make_pair() {
  local ns
  ip netns add "$1"
  ip netns add "$2"
  for ns in "$1" "$2"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
  ip -n "$1" link set lo up
  ip -n "$1" link add vA address "$3" type veth peer name vB address "$4" netns "$2"
  ip -n "$1" link set vA up
  ip -n "$2" link set vB up
}
