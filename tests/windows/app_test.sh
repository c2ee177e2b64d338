#!/usr/bin/env bash
# The real program under Wine, end to end: run inside two network namespaces of its own,
# joined by a veth pair, on an X server of its own, with the probe linked in reporting what
# its windows show. Datagrams across the pair must show as the exact bytes on the wire in
# both windows, and closing the main window must end the program with status 0.
# With usage kept (a store made by usage_seed.exe, its reading of another boot), the store must
# hold exactly what the kernel counted on the veth: from zero at the first start, and at the
# second start, in the same boot as Windows tells it, what moved while the program was closed.
# Exit 77 (skipped) without root, iproute2, Xvfb, sqlite3 or Wine.
#   app_test.sh <webmonitor_probed.exe> <usage_seed.exe>
set -euo pipefail
exe=$1 seed=$2
# shellcheck source=pair.sh
. "$(dirname "$0")/pair.sh"
wine_test_needs "Windows end-to-end test" Xvfb sqlite3

a=wm-wapp-a-$$ b=wm-wapp-b-$$
mac_a=02:00:00:00:2a:01 mac_b=02:00:00:00:2b:01
addr_a=10.77.2.1 addr_b=10.77.2.2
work=$(mktemp -d)
wine_prefix "$work/prefix"
xvfb=0 app=0
cleanup() {
  [ "$app" -eq 0 ] || kill -9 "$app" 2>/dev/null || true
  wine_stop
  [ "$xvfb" -eq 0 ] || kill "$xvfb" 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The report as the probe last wrote it, with Windows' line ends made Unix ones.
report() { { tr -d '\r' <"$work/report"; } 2>/dev/null || true; }
fail() {
  echo "FAIL: $1"
  echo "last report:"; report | sed 's/^/  /'
  exit 1
}

make_pair "$a" "$b" $mac_a $mac_b
ip -n "$a" addr add $addr_a/24 dev vA
ip -n "$b" addr add $addr_b/24 dev vB
# Each side sends to an address nobody owns, through a static neighbour that is the other
# end: the frames arrive and are counted there, then dropped without an answer (no
# forwarding), so only the test's datagrams cross the pair.
ip -n "$a" neigh replace 10.77.2.8 lladdr $mac_b dev vA nud permanent
ip -n "$b" neigh replace 10.77.2.9 lladdr $mac_a dev vB nud permanent

# datagrams <namespace> <to> <count> <payload bytes>: one write, one datagram.
datagrams() {
  ip netns exec "$1" bash -c 'for ((i = 0; i < $2; ++i)); do printf "%0*d" "$3" 0 >"/dev/udp/$1/47003"; done' \
    sh "$2" "$3" "$4"
}
counter() { ip netns exec "$a" cat "/sys/class/net/vA/statistics/$1"; }

start_xvfb "$work" 2>&1 || fail "Xvfb did not start"
xvfb=$xvfb_pid

# The prefix is made inside the namespace, so every Wine process sees the namespace's links.
ip netns exec "$a" "$wine" wineboot -i >/dev/null 2>&1
win() { echo "Z:$1"; }
# A tab's caption is its address with every number right-aligned in three places.
caption=$(IFS=. && printf '%3d.%3d.%3d.%3d' $addr_a)

# The store where Windows keeps it, made by the store's own code; its one day and reading
# belong to another interface and another boot.
local_data=$(find "$work/prefix/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Local' | head -n 1)
[ -n "$local_data" ] || fail "Wine's prefix has no AppData/Local"
store=$local_data/webmonitor/usage.sqlite
mkdir -p "$(dirname "$store")"
ip netns exec "$a" "$wine_run" "$seed" "$(win "$store")" 1 seed >"$work/seed.log" 2>&1 ||
  fail "usage_seed.exe could not make the store: $(cat "$work/seed.log")"
# kept <column>: vA's sum of a column of its days, as the store holds it once the program ended.
kept() {
  sqlite3 -readonly "$store" "SELECT coalesce(sum(d.$1), 0) FROM daily d JOIN interfaces i ON i.id = d.interface
                              WHERE i.description = 'vA'"
}

start_app() {
  rm -f "$work/report" "$work/quit"
  ip netns exec "$a" env LC_ALL=C WEBMONITOR_PROBE_OUT="$(win "$work/report")" \
    WEBMONITOR_PROBE_QUIT="$(win "$work/quit")" WEBMONITOR_PROBE_TAB="$caption" "$wine_run" "$exe" >"$work/log" 2>&1 &
  app=$!
}
# Closes the main window and waits for the program to end with status 0.
close_app() {
  local status=0
  : >"$work/quit"
  for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not end after its main window was closed"
  wait "$app" || status=$?
  app=0
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

rx0=$(counter rx_bytes) tx0=$(counter tx_bytes)
start_app

# wait_for <seconds> <description> <grep -E pattern>...: every pattern in one report.
wait_for() {
  local limit=$1 what=$2 p ok text
  shift 2
  for _ in $(seq $((limit * 10))); do
    ok=1
    text=$(report)
    for p in "$@"; do grep -q -E "$p" <<<"$text" || { ok=0; break; }; done
    [ $ok -eq 1 ] && return 0
    kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what: $(cat "$work/log")"
    sleep 0.1
  done
  fail "never saw $what"
}
# B is a byte count below 1,000: shown to the byte, without grouping, whatever the decimal sign.
bytes() { echo "^$1=$2[.,]00 B\$"; }

wait_for 60 "the veth's tab, captioned with its address, selected and shown" \
  "^MainForm.tabs=(.*\|)?$caption(\|.*)?\$" '^MainForm.visible=1$' '^MainForm.ledAdapterDescription=vA$' \
  "$(bytes MainForm.ledTotalIN 0)" "$(bytes MainForm.ledTotalOUT 0)"
report | grep -q '^qpa=windows:fontengine=freetype$' || fail "the program did not choose FreeType fonts"
# The compact window is there from the start, hidden, and copies the totals all the same.
report | grep -q '^form_monitoring.visible=0$' || fail "the compact window is not there, hidden"

# Two rounds, so totals add up across polls; OUT and IN differ, so a swap shows too.
headers=$((14 + 20 + 8))
for round in 1 2; do
  datagrams "$a" 10.77.2.8 2 158
  datagrams "$b" 10.77.2.9 1 108
  out=$((round * 2 * (headers + 158))) in=$((round * (headers + 108)))
  wait_for 15 "IN $in and OUT $out bytes in both windows (round $round)" \
    "$(bytes MainForm.ledTotalIN $in)" "$(bytes MainForm.ledTotalOUT $out)" \
    "$(bytes form_monitoring.ledTotalIN $in)" "$(bytes form_monitoring.ledTotalOUT $out)"
done
[ $(($(counter tx_bytes) - tx0)) -eq "$out" ] || fail "traffic other than the test's left vA"
[ $(($(counter rx_bytes) - rx0)) -eq "$in" ] || fail "traffic other than the test's reached vA"

close_app

# kept_as_counted <when>: the store holds for vA what its counters moved since the link was made.
kept_as_counted() {
  if [ "$(kept in_bytes)" -ne "$(counter rx_bytes)" ] || [ "$(kept out_bytes)" -ne "$(counter tx_bytes)" ]; then
    fail "$1 the store kept IN $(kept in_bytes) and OUT $(kept out_bytes) where vA counted $(counter rx_bytes) and $(counter tx_bytes)"
  fi
}
# The kept reading was of another boot, so vA counted from zero.
kept_as_counted "after the first run"
boot=$(sqlite3 -readonly "$store" "SELECT boot_id FROM reading")
[[ $boot == boot-at-ms:* ]] || fail "the reading's boot is '$boot', not Windows' own"
found_in=$(kept found_in) found_out=$(kept found_out)

# Traffic while the program is closed, found at the next start from the counters kept.
datagrams "$a" 10.77.2.8 3 200
datagrams "$b" 10.77.2.9 2 100
gap_out=$((3 * (headers + 200))) gap_in=$((2 * (headers + 100)))
start_app
wait_for 60 "the veth's tab again" '^MainForm.visible=1$' '^MainForm.ledAdapterDescription=vA$'
close_app
kept_as_counted "after the second run"
if [ $(($(kept found_in) - found_in)) -ne $gap_in ] || [ $(($(kept found_out) - found_out)) -ne $gap_out ]; then
  fail "found at start IN $(($(kept found_in) - found_in)) and OUT $(($(kept found_out) - found_out)), where $gap_in and $gap_out moved while closed"
fi
echo "PASS: the veth's tab showed IN $in and OUT $out bytes in both windows; status 0 on close;" \
  "the store kept every byte, $gap_in and $gap_out of them moved while the program was closed"
