#!/usr/bin/env bash
# scripts/deb-src.sh --print over a small apt tree: a deb-src entry for each deb entry whose
# archive has none, one-line and deb822 alike; none for an archive that has one (a trailing
# slash aside), for a disabled stanza or a commented line, and none for its own files.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list" <<'LIST'
deb http://a.example/debian bookworm main
deb [arch=amd64] http://b.example/debian/ bookworm main # with its source
deb-src http://b.example/debian bookworm main
# deb http://c.example/debian bookworm main
LIST
cat >"$etc/sources.list.d/more.sources" <<'SOURCES'
Types: deb
# a comment inside the stanza
URIs: http://d.example/debian
  http://e.example/debian
Suites: bookworm
Components: main

Types: deb deb-src
URIs: http://f.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://g.example/debian
Suites: bookworm
Components: main
Enabled: no
SOURCES
# A file of its own from an earlier run is made afresh, not read.
printf 'deb-src http://a.example/debian bookworm main\n' >"$etc/sources.list.d/webmonitor-deb-src.list"

expected=$(cat <<'OUT'
# webmonitor-deb-src.list
deb-src http://a.example/debian bookworm main
# webmonitor-deb-src.sources
Types: deb-src
URIs: http://d.example/debian
  http://e.example/debian
Suites: bookworm
Components: main
OUT
)
got=$(APT_ETC=$etc bash "$root/scripts/deb-src.sh" --print) || { echo "FAIL: deb-src.sh --print failed"; exit 1; }
if [ "$got" != "$expected" ]; then
  echo "FAIL: deb-src.sh --print printed"
  echo "$got"
  echo "expected"
  echo "$expected"
  exit 1
fi
echo "ok: the entries missing, and only those"
