#!/usr/bin/env bash
# Remakes the README's screenshots in docs/ (root): the real program on an X server of
# its own with openbox, inside a network namespace with live traffic over a veth pair
# to a second namespace, under the desktop's default look and under dark themes.
#   screenshots.sh --windows   only docs/windows.png: the Windows build under Wine, both windows
#   screenshots.sh --usage     only docs/usage.png: the Usage page over a store seeded with 75 days
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
windows=0
[ "${1:-}" = --windows ] && windows=1
usage_only=0
[ "${1:-}" = --usage ] && usage_only=1
[ "$(id -u)" -eq 0 ] || { echo "screenshots.sh: needs root for its network namespaces" >&2; exit 1; }
"$root/scripts/setup.sh"
need_packages openbox imagemagick xdotool
if [ $windows -eq 1 ]; then
  BUILD_TARGET=webmonitor "$root/scripts/build-windows.sh" >/dev/null
else
  BUILD_TARGET=webmonitor "$root/scripts/build.sh" "$root/build"
  BUILD_TARGET=webmonitor_probe "$root/scripts/build.sh" "$root/build"
  BUILD_TARGET=usage_seed "$root/scripts/build.sh" "$root/build"
fi

work=$(mktemp -d)
# Named after this run, so that runs at once (other work trees) neither collide nor remove
# each other's namespaces.
ns_a=wm-shot-a-$$
ns_b=wm-shot-b-$$
pids=()
if [ $windows -eq 1 ]; then
  find_wine || { echo "screenshots.sh: no Wine found" >&2; exit 1; }
  wine_prefix "$work/prefix"
fi
cleanup() {
  [ $windows -eq 0 ] || wine_stop
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del $ns_a 2>/dev/null || true
  ip netns del $ns_b 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two namespaces joined by a veth pair; datagrams one way, pings both ways.
ip netns add $ns_a
ip netns add $ns_b
ip link add vA netns $ns_a type veth peer name vB netns $ns_b
ip -n $ns_a addr add 10.77.0.1/24 dev vA
ip -n $ns_b addr add 10.77.0.2/24 dev vB
ip -n $ns_a link set vA up
ip -n $ns_b link set vB up
ip -n $ns_a link set lo up
ip netns exec $ns_a ping -q -i 0.2 -s 1200 10.77.0.2 >/dev/null 2>&1 & pids+=($!)
# The bursts pause while $work/quiet exists, for shots whose amounts are paced exactly.
ip netns exec $ns_a bash -c "while :; do [ -e $work/quiet ] || for i in \$(seq 40); do head -c 1400 /dev/zero >/dev/udp/10.77.0.2/9; done; sleep 0.\$((RANDOM % 9 + 1)); done" 2>/dev/null & pids+=($!)

# pace.py DEV PEER START RATE SWING PERIOD SECONDS: datagrams to PEER until DEV has sent
# START bytes more than when it began, then RATE bytes a second give or take SWING over
# PERIOD seconds, read back from the link's own counter, so the monitor shows those
# amounts to the byte; "pace.py sink" takes them in, so no port-unreachable answers add.
cat >"$work/pace.py" <<'PY'
import math, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if sys.argv[1] == "sink":
    s.bind(("0.0.0.0", 5009))
    while True:
        s.recv(65536)
dev, peer = sys.argv[1], sys.argv[2]
start, rate, swing, period, seconds = map(float, sys.argv[3:])
def sent():
    with open(f"/sys/class/net/{dev}/statistics/tx_bytes") as f:
        return int(f.read())
first, began = sent(), time.monotonic()
goal, last = start, began
while last - began < seconds:
    now = time.monotonic()
    goal += (rate + swing * math.sin(2 * math.pi * (now - began) / period)) * (now - last)
    last = now
    while (gap := goal - (sent() - first)) > 0:
        s.sendto(bytes(60000 if gap > 200000 else min(1000, int(gap) + 1)), (peer, 5009))
    time.sleep(0.005)
PY
ip netns exec $ns_a python3 "$work/pace.py" sink & pids+=($!)
ip netns exec $ns_b python3 "$work/pace.py" sink & pids+=($!)
# pace_history: both directions swinging below 1,000 KB a second, so the scale runs to
# "1,000.00 KB"; pace_interfaces: over 1,000 MB each way, then over 1,000 KB a second, the
# widest amounts the sum row shows in those units.
pace_history() {
  ip netns exec $ns_a python3 "$work/pace.py" vA 10.77.0.2 0 640000 300000 11 60 &
  ip netns exec $ns_b python3 "$work/pace.py" vB 10.77.0.1 0 420000 280000 7 60 &
  wait
}
pace_interfaces() {
  ip netns exec $ns_a python3 "$work/pace.py" vA 10.77.0.2 $((1004 << 20)) 1036000 0 1 60 &
  ip netns exec $ns_b python3 "$work/pace.py" vB 10.77.0.1 $((1009 << 20)) 1033000 0 1 60 &
  wait
}

start_xvfb "$work"
pids+=("$xvfb_pid")
display=$DISPLAY
DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
sleep 1

# both_up MAIN NAME: mini on the main window (id MAIN), then BIG on the compact one, so
# that both windows are up; the whole screen goes to docs/NAME.png.
both_up() {
  DISPLAY=$display xdotool mousemove --window "$1" 340 349 click 1
  sleep 2
  local compact
  compact=$(DISPLAY=$display xdotool search --onlyvisible --name form_monitoring | head -1)
  DISPLAY=$display xdotool mousemove --window "$compact" 160 20 click 1
  sleep 3
  DISPLAY=$display import -window root "$root/docs/$2.png"
}

# shot NAME PAGE SECONDS [both] [VAR=value ...]: the program on PAGE after SECONDS of
# traffic, as the window with its frame (or, with "both", the whole screen after mini
# and BIG, so that both windows are up).
shot() {
  local name=$1 page=$2 seconds=$3
  shift 3
  local both=0
  if [ "${1:-}" = both ]; then both=1; shift; fi
  rm -f "$work/shown"
  env DISPLAY="$display" LANG=C.UTF-8 LD_PRELOAD="$root/build/tests/libwebmonitor_probe.so" \
      WEBMONITOR_PROBE_SHOWN="$work/shown" WEBMONITOR_PROBE_PAGE="$page" XDG_CONFIG_HOME="$work/config" "$@" \
      ip netns exec $ns_a "$root/build/app/webmonitor" >/dev/null 2>&1 &
  local app=$!
  local main pacer=
  main=$(DISPLAY=$display xdotool search --sync --onlyvisible --name "Web Monitor" | head -1)
  if [ -n "${pace:-}" ]; then
    touch "$work/quiet"
    sleep 2 # after the first poll, which takes the counters it counts from
    "$pace" & pacer=$!
  fi
  sleep "$seconds"
  if [ "$both" -eq 1 ]; then
    both_up "$main" "$name"
  else
    DISPLAY=$display import -frame -window "$main" "$root/docs/$name.png"
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  if [ -n "$pacer" ]; then
    pkill -P "$pacer" 2>/dev/null || true
    wait "$pacer" 2>/dev/null || true
    rm -f "$work/quiet"
  fi
  echo "docs/$name.png"
}

# The Windows build under Wine, in a prefix made inside the namespace: the whole screen
# after mini and BIG, so that both windows are up.
if [ $windows -eq 1 ]; then
  ip netns exec $ns_a "$wine" wineboot -i >/dev/null 2>&1
  ip netns exec $ns_a env LC_ALL=C.UTF-8 "$wine" "$root/build-windows/app/webmonitor.exe" >/dev/null 2>&1 & pids+=($!)
  main=$(DISPLAY=$display xdotool search --sync --onlyvisible --name "Web Monitor" | head -1)
  sleep 8
  both_up "$main" windows
  echo "docs/windows.png"
  exit 0
fi

# The Usage page with keeping on: a store in a data folder of its own, seeded through the
# store with 75 days of the veth, picked for the limit, which the program then keeps counting.
usage_shot() {
  mkdir -p "$work/data/webmonitor"
  "$root/build/tests/usage_seed" "$work/data/webmonitor/usage.sqlite" 75 vA
  shot usage tsUsage 4 XDG_DATA_HOME="$work/data"
}
if [ $usage_only -eq 1 ]; then
  usage_shot
  exit 0
fi

# qt6ct's own dark scheme, as its settings dialog writes it.
mkdir -p "$work/config/qt6ct"
printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
  >"$work/config/qt6ct/qt6ct.conf"
gtk=(QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark)
qt6ct=(QT_QPA_PLATFORMTHEME=qt6ct)

shot monitor tsTraffic 6
pace=pace_history shot history tsHistory 30
pace=pace_interfaces shot interfaces tsInterfaces 10
shot about tsAbout 2
shot both tsTraffic 6 both
shot dark tsTraffic 6 "${qt6ct[@]}"
shot history-dark tsHistory 30 "${gtk[@]}"
shot interfaces-dark tsInterfaces 6 "${gtk[@]}"
shot gtk-dark tsTraffic 6 "${gtk[@]}"
usage_shot
