#!/usr/bin/env bash
# Reliability under link churn: the real monitor, built with AddressSanitizer and UBSan,
# runs offscreen in a namespace of its own with CHURN_LINKS stable ifb links (default
# 4,000) while veth pairs and ifb links are added and deleted without pause beside
# them, for CHURN_SECONDS (default 120). Prints the polls, those whose interface read
# failed, the records (tabs), the stable links shown as not connected at the end, RSS
# and open descriptors at start and end, and the largest gap between two polls. The
# namespace and everything in it go at the end. Needs root; not part of the test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "churn.sh: needs root to make a network namespace" >&2
  exit 1
fi
seconds=${CHURN_SECONDS:-120}
links=${CHURN_LINKS:-4000}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build-asan" -DWEBMONITOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DWEBMONITOR_BUILD_BENCH=OFF
build=$root/build-asan
program=$build/app/webmonitor
probe=$build/tests/libwebmonitor_probe.so
for file in "$program" "$probe"; do
  [ -e "$file" ] || { echo "churn.sh: $file was not built" >&2; exit 1; }
done
# The sanitizer's runtime must come first among preloaded libraries; a small quarantine
# of freed memory keeps the RSS figures about the program, not the sanitizer.
asan=$(g++ -print-file-name=libasan.so)

ns=wm-churn-$$
work=$(mktemp -d)
pid='' churner=''
cleanup() {
  [ -n "$churner" ] && kill -KILL -- "-$churner" 2>/dev/null || true
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns"
ip -n "$ns" link set lo up
for ((i = 0; i < links; i++)); do
  echo "link add stable$i type ifb"
  echo "link set stable$i up"
done | ip -n "$ns" -batch -
# Rounds of five veth pairs and five ifb links made, brought up and deleted, as a
# container host makes and drops them; each comes back under a new index.
for ((round = 0; round < 20; round++)); do
  for ((i = 0; i < 5; i++)); do
    echo "link add churnv$i type veth peer name churnp$i"
    echo "link add churni$i type ifb"
    echo "link set churnv$i up"
    echo "link set churni$i up"
  done
  for ((i = 0; i < 5; i++)); do
    echo "link del churnv$i"
    echo "link del churni$i"
  done
done >"$work/churn.batch"

value() { awk -F= -v k="$1" '$1 == k { print $2 }' "$work/out" 2>/dev/null; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
fds() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }

ip netns exec "$ns" env QT_QPA_PLATFORM=offscreen LC_ALL=C XDG_RUNTIME_DIR="$work" \
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 LD_PRELOAD="$asan:$probe" \
  WEBMONITOR_PROBE_OUT="$work/out" WEBMONITOR_PROBE_QUIT="$work/quit" WEBMONITOR_PROBE_POLLS=1 \
  "$program" >"$work/log" 2>&1 &
pid=$!

# Counting starts once the first poll has made a tab for every stable link and lo.
for ((wait = 0; wait < 1200; wait++)); do
  [ "$(value tabs)" -ge "$((links + 1))" ] 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "churn.sh: the monitor ended early:" >&2; cat "$work/log" >&2; exit 1; }
  sleep 0.1
done
polls0=$(value polls) rss0=$(rss_kb) fds0=$(fds)

setsid sh -c "while :; do ip -n $ns -force -batch $work/churn.batch >/dev/null 2>&1; done" &
churner=$!
sleep "$seconds"
kill -KILL -- "-$churner" 2>/dev/null || true
wait "$churner" 2>/dev/null || true
churner=
sleep 2
rss1=$(rss_kb) fds1=$(fds)
polls1=$(value polls) unavailable=$(value unavailable) gap=$(value max_gap_ms) tabs=$(value tabs)

touch "$work/quit"
status=0
for ((wait = 0; wait < 600; wait++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "churn.sh: the monitor did not end after its window was closed" >&2
  status=1
else
  wait "$pid" || { echo "churn.sh: the monitor exited with $?" >&2; status=1; }
fi
pid=
lost=$(grep -cE '^(stable|lo )' "$work/out.disconnected" 2>/dev/null || true)

echo
echo "Churn: $links stable links, ${seconds} s of links added and deleted beside them, ASan/UBSan build"
printf '  polls while churning        %s\n' "$((polls1 - polls0))"
printf '  polls with the table unavailable %s\n' "$unavailable"
printf '  records (tabs) at the end   %s\n' "$tabs"
printf '  stable links not connected  %s\n' "${lost:-0}"
printf '  largest gap between polls   %s ms\n' "$gap"
printf '  RSS start / end             %s / %s MB\n' "$((rss0 / 1024))" "$((rss1 / 1024))"
printf '  open descriptors start / end %s / %s\n' "$fds0" "$fds1"
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error' "$work/log"; then
  echo "churn.sh: the sanitizers reported:" >&2
  cat "$work/log" >&2
  status=1
fi
[ "${lost:-0}" -eq 0 ] || status=1
exit "$status"
