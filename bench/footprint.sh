#!/usr/bin/env bash
# Footprint of the real, optimised monitor, offscreen, in a namespace of N idle ifb links
# (10 and 1,000; FOOTPRINT_LINKS sets others), side by side in one run with bwm-ng (the
# terminal monitor in a tmux pane of its own, refreshing once a second as the monitor does,
# and at its default of twice a second: bwm-ng-default) and a bare Qt window that
# rewrites 20 fields a second (bare_window), the runs interleaved: CPU of the start-up
# (first 2 s), CPU per second after that as a mean and as a typical second (the median of
# the 1-second slices, which a shared machine's noisy seconds don't move), peak RSS, and
# the time from exec to the main window first exposed (stamped by the preloaded probe,
# which does nothing else with only WEBMONITOR_PROBE_SHOWN set). The monitor also runs
# with its History page shown at 10 links (wm-history) and its Interfaces page at 1,000
# (wm-interfaces), and at 10 links on GLib's event loop too (wm-glib), which it takes only
# under a GTK platform theme. FOOTPRINT_BEFORE names another build of the monitor, run as
# wm-before beside the others, so that a change is measured before and after in one run.
# The bare window also runs as bare-one, rewriting one field a second as the monitor's idle
# second does, on the event loop the monitor asks Qt for (and without MIT-SHM, as it asks
# on X11): the floor of the idle second for a window of Qt line edits. shown_cpu_ms is the
# process's CPU time at the first expose, steadier than the wall clock to it.
# Ends with the monitor's ratios to bwm-ng and to the bare windows. Before the runs at each N
# the page cache is emptied and every program started once unmeasured (settle_page_cache).
# With FOOTPRINT_KEEPING=1 it runs the monitor alone instead, with the keeping of daily usage
# off (webmonitor) and on (wm-keeping: a store seeded with 30 days of the links, in a private
# XDG_DATA_HOME) interleaved, at 10 links unless FOOTPRINT_LINKS says otherwise; it prints the
# write syscalls and bytes each run made from 2 s to its end (/proc/PID/io), the ratio of the
# typical seconds, on to off, and then one more run with keeping on under strace, listing
# every write to the store's files and when (the first flush is due 60 s after the first poll
# that counted bytes; new links still send IPv6 solicitations for some seconds). Every run of
# the monitor has a private XDG_DATA_HOME: a store in the caller's home would turn keeping on.
# Needs root.
#   FOOTPRINT_SECONDS  length of each run (default 20)
#   FOOTPRINT_RUNS     runs of each program at each N (default 3)
#   FOOTPRINT_LINKS    the Ns (default "10 1000"; "10" with FOOTPRINT_KEEPING=1)
#   FOOTPRINT_KEEPING  1: keeping off against on, as above
#   FOOTPRINT_BEFORE   another webmonitor binary to run beside this one (wm-before)
#   FOOTPRINT_PLATFORM offscreen (default), or xcb: every Qt program on an Xvfb of its own
#                      with openbox, its first expose then being the window mapped on X11
#                      (without a client of its own the X server resets whenever the last
#                      client leaves, and the next start waits some 75 ms for it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "footprint.sh: needs root to make a network namespace" >&2
  exit 1
fi
seconds=${FOOTPRINT_SECONDS:-20}
platform=${FOOTPRINT_PLATFORM:-offscreen}
runs=${FOOTPRINT_RUNS:-3}
keeping=${FOOTPRINT_KEEPING:-0}
if [ "$keeping" = 1 ]; then sizes=${FOOTPRINT_LINKS:-10}; else sizes=${FOOTPRINT_LINKS:-10 1000}; fi
if [ "$seconds" -le 2 ]; then
  echo "footprint.sh: FOOTPRINT_SECONDS must be more than the 2 s of start-up" >&2
  exit 1
fi

"$root/scripts/setup.sh"
# The peer it is measured against, and the terminal it runs in.
need_packages bwm-ng tmux
[ "$keeping" = 1 ] && need_packages strace sqlite3
# The probe that stamps the first expose is built with the tests.
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DWEBMONITOR_BUILD_TESTS=ON
build=$root/build-release
probe=$build/tests/libwebmonitor_probe.so
programs=("$build/app/webmonitor" "$build/bench/bare_window")
seed=$build/tests/usage_seed
before=${FOOTPRINT_BEFORE:-}
for file in "$probe" "$seed" "${programs[@]}" ${before:+"$before"}; do
  [ -e "$file" ] || { echo "footprint.sh: $file was not built" >&2; exit 1; }
done

ns=wm-footprint-$$
work=$(mktemp -d)
pid=
tmux_session=wm-footprint-$$
xvfb_pid=
wm_pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  tmux kill-session -t "$tmux_session" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$platform" = xcb ]; then
  start_desktop "$work"
fi

now() { date +%s%N; }
# "syscw write_bytes" of /proc/PID/io: write syscalls to any file (eventfd wake-ups included)
# and the bytes the process sent towards the disk.
io_writes() { awk '/^syscw:/ { c = $2 } /^write_bytes:/ { b = $2 } END { print c, b }' /proc/"$1"/io; }
# Time on a CPU of the whole process, all its threads, in ns: utime + stime count whole clock
# ticks (10 ms), too coarse for a program that wakes for well under a millisecond a second.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }

make_namespace() {
  ip netns del "$ns" 2>/dev/null || true
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  # The address scheme of NetNs.cpp's AddIfbLinks, each link up.
  for ((i = 0; i < $1; i++)); do
    echo "link add ifb$i type ifb"
    echo "addr add 10.99.$((i / 250)).$((i % 250 + 1))/32 dev ifb$i"
    echo "link set ifb$i up"
  done | ip -n "$ns" -batch -
}

# The monitor's data folder: empty (keeping off), or holding a fresh copy of the seeded store
# (keeping on, "keep").
data_home() {
  rm -rf "$work/data"
  mkdir -p "$work/data/webmonitor"
  [ "${1:-}" = keep ] && cp "$work/seeded.sqlite" "$work/data/webmonitor/usage.sqlite"
  return 0
}

# A store with 30 days of the namespace's links, as the monitor names them (a link without a
# permanent address by its name), closed again before the monitor opens it.
seed_store() {
  local names=() i
  for ((i = 0; i < $1; i++)); do names+=("ifb$i"); done
  rm -f "$work/seeded.sqlite"
  "$seed" "$work/seeded.sqlite" 30 "${names[@]}"
  # Without its limit: a warning newly due would be written to the store at the first poll.
  sqlite3 "$work/seeded.sqlite" "UPDATE settings SET monthly_limit_bytes = NULL"
}

# Starts one program in the namespace; sets pid and t0 (ns since the epoch at its exec).
# A page (tsHistory, tsInterfaces) makes the monitor show that page; "keep" as the page
# keeps daily usage.
launch() {
  local program=$1 page=${2:-}
  local start=$work/start
  rm -f "$start" "$start.cpu" "$work/shown" "$work/shown.cpu"
  if [ "$page" = keep ]; then data_home keep; page=; else data_home; fi
  if [[ $program == bwm-ng* ]]; then
    # A terminal of its own, as a person runs it; refreshed once a second, as the monitor
    # is, or at its own default of twice a second (bwm-ng-default).
    local refresh="-t 1000"
    [ "$program" = bwm-ng-default ] && refresh=
    tmux new-session -d -s "$tmux_session" -x 160 -y 50 \
      "date +%s%N >'$start'; exec ip netns exec '$ns' env TERM=xterm bwm-ng $refresh"
    for ((wait = 0; wait < 500; wait++)); do
      pid=$(pgrep -n -x bwm-ng || true)
      [ -n "$pid" ] && [ -s "$start" ] && break
      sleep 0.01
    done
  else
    # The stamp is taken right before the exec that becomes the program (ip netns exec
    # execs, no fork), and the probe is preloaded into the program alone. The process's CPU
    # time is stamped there too: it counts on across exec, from ip netns exec's own work. QT_NO_GLIB set
    # but empty keeps Qt on GLib's loop.
    local loop=() args=()
    case "$program" in
      wm-glib) program=${programs[0]}; loop=(QT_NO_GLIB=) ;;
      wm-before) program=$before ;;
      bare-one) program=${programs[1]}; args=(--one); loop=(QT_NO_GLIB=1 QT_XCB_NO_MITSHM=1) ;;
    esac
    ip netns exec "$ns" env "${loop[@]}" QT_QPA_PLATFORM="$platform" LC_ALL=C XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data" \
      sh -c 'date +%s%N >"$1"; read -r c _ </proc/$$/schedstat; echo "$c" >"$1.cpu"
        exec env LD_PRELOAD="$2" WEBMONITOR_PROBE_SHOWN="$3" WEBMONITOR_PROBE_SHOWN_CPU="$3.cpu" WEBMONITOR_PROBE_PAGE="$5" "$4" ${6:+"$6"}' \
      sh "$start" "$probe" "$work/shown" "$program" "$page" "${args[@]}" >"$work/log" 2>&1 &
    pid=$!
    for ((wait = 0; wait < 500; wait++)); do [ -s "$start" ] && break; sleep 0.01; done
  fi
  if [ -z "$pid" ] || [ ! -s "$start" ]; then
    echo "footprint.sh: $program did not start" >&2
    exit 1
  fi
  t0=$(cat "$start")
}

stop() {
  if [[ $1 == bwm-ng* ]]; then
    tmux kill-session -t "$tmux_session" 2>/dev/null || true
    for ((wait = 0; wait < 200; wait++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  else
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  pid=
}

# Sleeps until `seconds` after t0.
sleep_until() {
  sleep "$(awk -v t="$t0" -v n="$(now)" -v d="$1" 'BEGIN { s = d - (n - t) / 1e9; print (s > 0 ? s : 0) }')"
}

# One run; appends "program links run startup_ms cpu_ms_per_s typical_ms_per_s hwm_mb shown_ms
# shown_cpu_ms" to $results. A third argument names the page the monitor shows.
measure() {
  local program=$1 links=$2 run=$3 page=${4:-}
  local label
  label=$(basename "$program")
  case "$program" in wm-glib | wm-before | bare-one) label=$program ;; esac
  case "$page" in
    tsHistory) label=wm-history ;;
    tsInterfaces) label=wm-interfaces ;;
    keep) label=wm-keeping ;;
  esac
  launch "$program" "$page"
  sleep_until 2
  local c1 t1 c2 t2 hwm slices=$work/slices
  : >"$slices"
  c1=$(cpu_ns "$pid")
  t1=$(now)
  local io1
  io1=$(io_writes "$pid")
  local cp=$c1 tp=$t1 cn tn second
  # One slice a second to the end of the run: each slice's CPU over its own length.
  for ((second = 3; second <= seconds; second++)); do
    sleep_until "$second"
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "footprint.sh: $label ended early:" >&2
      cat "$work/log" >&2 2>/dev/null || true
      exit 1
    fi
    cn=$(cpu_ns "$pid")
    tn=$(now)
    awk -v c="$((cn - cp))" -v t="$((tn - tp))" 'BEGIN { printf "%.4f\n", c / 1e6 / (t / 1e9) }' >>"$slices"
    cp=$cn
    tp=$tn
  done
  c2=$cp
  t2=$tp
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  local io2
  io2=$(io_writes "$pid")
  stop "$program"
  if [ "$keeping" = 1 ]; then
    echo "$label $links $run $io1 $io2" | awk '{ printf "%-14s %6d %4d %9d %13d\n", $1, $2, $3, $6 - $4, $7 - $5 }' >>"$writes"
  fi
  local exposed=-1 exposed_cpu=-1 typical
  [ -s "$work/shown" ] && exposed=$(cat "$work/shown")
  [ -s "$work/shown.cpu" ] && [ -s "$work/start.cpu" ] && exposed_cpu=$(($(cat "$work/shown.cpu") - $(cat "$work/start.cpu")))
  typical=$(sort -g "$slices" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  awk -v p="$label" -v n="$links" -v r="$run" -v c1="$c1" -v c2="$c2" -v typ="$typical" \
    -v t0="$t0" -v t1="$t1" -v t2="$t2" -v hwm="$hwm" -v shown="$exposed" -v shown_cpu="$exposed_cpu" 'BEGIN {
      printf "%-14s %6d %4d %11.0f %10.2f %10.2f %8.1f %9s %12s\n", p, n, r, c1 / 1e6,
        (c2 - c1) / 1e6 / ((t2 - t1) / 1e9), typ, hwm / 1024,
        (shown < 0 ? "-" : sprintf("%.1f", (shown - t0) / 1e6)),
        (shown_cpu < 0 ? "-" : sprintf("%.1f", shown_cpu / 1e6)) }' >>"$results"
}

# Each program started once, unmeasured, after the page cache is emptied, so that every
# program's files come into the cache the same way, read from disk. How much a first touch
# maps of a file, and so the peak RSS, depends on how its pages came there: a build's freshly
# written binary against the same bytes read ahead differed by 0.4 MB here.
settle_page_cache() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
  local program
  for program in "$@"; do
    launch "$program"
    sleep_until 2
    stop "$program"
  done
}

results=$work/results
writes=$work/writes
# The columns of $results, as every table of them prints them.
header=$(printf "%-14s %6s %4s %11s %10s %10s %8s %9s %12s" program links run startup_ms cpu_ms/s typical hwm_MB shown_ms \
  shown_cpu_ms)
: >"$results"
: >"$writes"

# Keeping off against on, interleaved, then the writes to the store of one run under strace.
if [ "$keeping" = 1 ]; then
  strace_log=$work/strace
  : >"$strace_log.all"
  for links in $sizes; do
    make_namespace "$links"
    seed_store "$links"
    settle_page_cache "${programs[0]}"
    for ((run = 1; run <= runs; run++)); do
      measure "${programs[0]}" "$links" "$run"
      measure "${programs[0]}" "$links" "$run" keep
    done
    # The program under strace, stopped as measure stops it; -y names each descriptor's file.
    data_home keep
    t0=$(now)
    ip netns exec "$ns" env QT_QPA_PLATFORM="$platform" LC_ALL=C XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data" \
      strace -f -tt -y -o "$strace_log" -e trace=write,pwrite64,pwritev,pwritev2,fsync,fdatasync,ftruncate \
      "${programs[0]}" >"$work/log" 2>&1 &
    tracer=$!
    sleep_until "$seconds"
    traced=$(pgrep -P "$tracer" -x webmonitor || true)
    if [ -z "$traced" ]; then
      echo "footprint.sh: the monitor under strace ended early:" >&2
      cat "$work/log" >&2 2>/dev/null || true
      exit 1
    fi
    pid=$traced
    stopped=$(date +%H:%M:%S.%N | cut -c1-15)
    kill -TERM "$traced"
    wait "$tracer" 2>/dev/null || true
    pid=
    # Each write to usage.sqlite, its -wal or -shm: before the SIGTERM, and in the exit's flush.
    awk -v stop="$stopped" -v n="$links" '
      function secs(t,  a) { split(t, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
      NR == 1 { t0 = secs($2) }
      /\([0-9]+<[^>]*usage\.sqlite[^>]*>/ {
        t = secs($2) - t0
        exiting = secs($2) >= secs(stop)
        if (exiting) after++; else before++
        list = list sprintf("  %7.3f s %s  %s\n", t, exiting ? "exit" : "    ", $0)
      }
      END { printf "%d links: %d writes to the store before SIGTERM, %d in the exit flush\n%s", n, before, after, list }
    ' "$strace_log" >>"$strace_log.all"
  done
  ip netns del "$ns"
  echo
  echo "Footprint over ${seconds} s a run, $platform, $(nproc) CPUs, keeping of daily usage off (webmonitor) and on"
  echo "(wm-keeping); CPU per second from 2 s after exec to the end, as a mean and as a typical second"
  echo "$header"
  sort -k1,1 -k2,2n -k3,3n "$results"
  echo
  echo "Writes from 2 s after exec to the end of each run (/proc/PID/io)"
  printf "%-14s %6s %4s %9s %13s\n" program links run syscw write_bytes
  sort -k1,1 -k2,2n -k3,3n "$writes"
  echo
  echo "Keeping on against off (medians of the runs)"
  printf "%6s %14s %16s %12s\n" links "typical_ratio" "mean_cpu_ratio" "hwm_ratio"
  awk '
    function median(list,   n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { cpu[$1, $2] = cpu[$1, $2] " " $5; typ[$1, $2] = typ[$1, $2] " " $6; hwm[$1, $2] = hwm[$1, $2] " " $7; sizes[$2] = 1 }
    END {
      for (n in sizes)
        printf "%6d %14.2f %16.2f %12.2f\n", n, median(typ["wm-keeping", n]) / median(typ["webmonitor", n]),
          median(cpu["wm-keeping", n]) / median(cpu["webmonitor", n]), median(hwm["wm-keeping", n]) / median(hwm["webmonitor", n])
    }' "$results" | sort -n
  echo
  echo "Writes to the store under strace (write, pwrite64, pwritev, fsync, fdatasync, ftruncate), ${seconds} s runs:"
  cat "$strace_log.all"
  exit 0
fi

for links in $sizes; do
  make_namespace "$links"
  settle_page_cache "${programs[@]}" bwm-ng ${before:+wm-before}
  for ((run = 1; run <= runs; run++)); do
    for program in "${programs[@]}" bare-one bwm-ng bwm-ng-default ${before:+wm-before}; do
      measure "$program" "$links" "$run"
    done
    # The History page at the everyday size, the Interfaces page at the large one.
    if [ "$links" -eq 10 ]; then
      measure wm-glib "$links" "$run"
      measure "${programs[0]}" "$links" "$run" tsHistory
    else
      measure "${programs[0]}" "$links" "$run" tsInterfaces
    fi
  done
done
ip netns del "$ns"

echo
echo "Footprint over ${seconds} s a run, $platform, $(nproc) CPUs; CPU per second from 2 s after exec to the end,"
echo "as a mean and as a typical second (the median of its 1-second slices)"
echo "$header"
sort -k1,1 -k2,2n -k3,3n "$results"
echo
echo "Medians"
echo "$header" | sed 's/ run /     /'
medians=$work/medians
# Median of each column over the runs of one program at one N.
sort -k1,1 -k2,2n "$results" | awk '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function flush() {
    if (key != "") printf "%-14s %6d %4s %11.0f %10.2f %10.2f %8.1f %9s %12s\n", prog, links, "", median(c[4]), median(c[5]),
      median(c[6]), median(c[7]), (c[8] ~ /-/ ? "-" : sprintf("%.1f", median(c[8]))),
      (c[9] ~ /-/ ? "-" : sprintf("%.1f", median(c[9])))
  }
  { k = $1 " " $2
    if (k != key) { flush(); key = k; prog = $1; links = $2; for (i = 4; i <= 9; i++) c[i] = "" }
    for (i = 4; i <= 9; i++) c[i] = c[i] " " $i }
  END { flush() }' | tee "$medians"

echo
echo "The monitor against the others (medians; typical seconds for CPU; RSS over the bare window in MB; start-up"
echo "to the first expose against the bare window's, in wall-clock time and in the process's CPU time)"
printf "%-11s %6s %12s %20s %17s %14s %17s %19s %19s\n" program links "cpu/bwm-ng" "cpu/bwm-ng-default" "cpu/bare_window" \
  "cpu/bare-one" "rss-bare_window" "shown/bare_window" "shown_cpu/bare"
awk '
  { cpu[$1, $2] = $4; typical[$1, $2] = $5; rss[$1, $2] = $6; shown[$1, $2] = $7; shown_cpu[$1, $2] = $8; sizes[$2] = 1
    seen[$1] = 1 }
  function ratio(a, b) { return (b + 0 > 0 && a != "-" && b != "-") ? sprintf("%.2f", a / b) : "-" }
  END {
    split("webmonitor wm-before", programs, " ")
    for (p = 1; p <= 2; p++) {
      m = programs[p]
      if (!(m in seen)) continue
      for (n in sizes)
        printf "%-11s %6d %12s %20s %17s %14s %17s %19s %19s\n", m, n, ratio(typical[m, n], typical["bwm-ng", n]),
          ratio(typical[m, n], typical["bwm-ng-default", n]), ratio(typical[m, n], typical["bare_window", n]),
          ratio(typical[m, n], typical["bare-one", n]), sprintf("%+.1f", rss[m, n] - rss["bare_window", n]),
          ratio(shown[m, n], shown["bare_window", n]), ratio(shown_cpu[m, n], shown_cpu["bare_window", n])
    }
  }' "$medians" | sort -k1,1r -k2,2n
