#!/usr/bin/env bash
# Makes Debian's source packages reachable to apt-get source: for each deb entry of apt's
# sources whose archive has no deb-src entry, adds one (one-line and deb822 files alike) in
# files of its own, sources.list.d/webmonitor-deb-src.list and .sources, then updates apt's
# lists. Does nothing when every archive has one. scripts/setup.sh --windows runs it, before
# scripts/qt-windows.sh fetches Qt's source; it is the only step that edits apt's sources.
#   deb-src.sh           add what is missing (root, or sudo)
#   deb-src.sh --print   print what it would add, change nothing
# APT_ETC (default /etc/apt) reads another tree.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
etc=${APT_ETC:-/etc/apt}
print=0
case "${1:-}" in
  "") ;;
  --print) print=1 ;;
  *) echo "usage: $0 [--print]" >&2; exit 2 ;;
esac

lists=()
for f in "$etc"/sources.list "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # Ours are made from the others afresh each time.
  case "$f" in */webmonitor-deb-src.*) ;; *) lists+=("$f") ;; esac
done
[ ${#lists[@]} -gt 0 ] || { echo "deb-src.sh: no apt sources in $etc" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
awk -v out="$out" '
    function uri(s) { sub(/\/+$/, "", s); return s }
    # A deb822 stanza: note its archives; keep it for mirroring if it is deb without deb-src.
    function flush(   i, k, l, t, u, on, text) {
      if (np == 0) { nl = 0; return }
      t = ""; u = ""; on = 1; text = ""
      for (i = 1; i <= nl; i++) text = text (tolower(lines[i]) ~ /^types:/ ? "Types: deb-src" : lines[i]) "\n"
      for (i = 1; i <= np; i++) {
        l = tolower(para[i])
        if (l ~ /^types:/) t = " " substr(para[i], 7) " "
        else if (l ~ /^uris:/) u = substr(para[i], 6)
        else if (l ~ /^enabled:[ \t]*no/) on = 0
      }
      np = 0; nl = 0
      gsub(/[ \t]+/, " ", t)
      if (!on) return
      n = split(u, x, /[ \t]+/)
      for (k = 1; k <= n; k++) if (x[k] != "" && t ~ / deb-src /) have[uri(x[k])] = 1
      if (t !~ / deb / || t ~ / deb-src /) return
      stanza[++ns] = text; suri[ns] = u
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    deb822 && /^[ \t]*#/ { next }
    deb822 && /^[ \t]*$/ { flush(); next }
    deb822 { para[++np] = $0; lines[++nl] = $0; if ($0 ~ /^[ \t]/) { np--; para[np] = para[np] " " $0 } next }
    /^[ \t]*deb(-src)?[ \t]/ {
      line = $0; sub(/^[ \t]*/, "", line); sub(/[ \t]*#.*/, "", line)
      rest = line; sub(/^deb(-src)?[ \t]+/, "", rest); sub(/^\[[^]]*\][ \t]*/, "", rest)
      split(rest, f, /[ \t]+/)
      if (line ~ /^deb-src/) have[uri(f[1])] = 1
      else { one[++no] = line; ouri[no] = uri(f[1]) }
    }
    END {
      flush()
      for (i = 1; i <= ns; i++) {
        n = split(suri[i], x, /[ \t]+/); miss = 0
        for (k = 1; k <= n; k++) if (x[k] != "" && !(uri(x[k]) in have)) miss = 1
        if (miss) printf "%s\n", stanza[i] > (out "/webmonitor-deb-src.sources")
      }
      for (i = 1; i <= no; i++) if (!(ouri[i] in have)) {
        l = one[i]; sub(/^deb/, "deb-src", l); print l > (out "/webmonitor-deb-src.list")
      }
    }' "${lists[@]}"

changed=0
for f in "$out"/*; do
  [ -e "$f" ] || continue
  if [ $print -eq 1 ]; then
    echo "# $(basename "$f")"
    cat "$f"
    continue
  fi
  target=$etc/sources.list.d/$(basename "$f")
  cmp -s "$f" "$target" && continue
  echo "deb-src.sh: adding $target:" >&2
  sed 's/^/    /' "$f" >&2
  as_root install -m 644 "$f" "$target"
  changed=1
done
if [ $changed -eq 1 ]; then
  as_root apt-get -o DPkg::Lock::Timeout=300 update -qq >&2
fi
