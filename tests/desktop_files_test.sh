#!/usr/bin/env bash
# The desktop entry and the software centre's metadata, as `cmake --install` lays them out:
# each tool must pass its file without a word of complaint.
#   desktop_files_test.sh desktop|metainfo BUILD_DIR
set -euo pipefail
what=$1
build=$2
case $what in
  desktop) tool=desktop-file-validate package=desktop-file-utils ;;
  metainfo) tool=appstreamcli package=appstream ;;
  *) echo "usage: $0 desktop|metainfo BUILD_DIR" >&2; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null; then
  echo "SKIP: $tool is not installed (Debian package $package; scripts/setup.sh installs it)"
  exit 77
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
share=$stage/usr/share

if [ "$what" = desktop ]; then
  entries=("$share"/applications/*.desktop)
  [ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || { echo "FAIL: expected one desktop entry, found: ${entries[*]}"; exit 1; }
  # Hints count too: a clean entry gets no output at all.
  output=$(desktop-file-validate "${entries[0]}" 2>&1) && [ -z "$output" ] || {
    echo "FAIL: desktop-file-validate ${entries[0]##*/}:"; echo "$output"; exit 1; }
  # The entry's icon is one the package installs.
  icon=$(sed -n 's/^Icon=//p' "${entries[0]}")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "FAIL: no icon $icon installed"; exit 1; }
  echo "desktop entry ${entries[0]##*/}: clean"
  exit 0
fi

files=("$share"/metainfo/*.metainfo.xml)
[ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || { echo "FAIL: expected one metainfo file, found: ${files[*]}"; exit 1; }
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${files[0]}")
# The software centre finds the program's entry by its id.
[ "${files[0]##*/}" = "$id.metainfo.xml" ] || { echo "FAIL: ${files[0]##*/} is not named after its id $id"; exit 1; }
[ -f "$share/applications/$id.desktop" ] || { echo "FAIL: no desktop entry $id.desktop beside the metainfo"; exit 1; }
# validate-tree also checks the launchable entry and the icon the tree holds. An unknown
# top-level domain in the id is only an info (I:); errors and warnings fail.
status=0
output=$(appstreamcli validate-tree --no-net --pedantic "$stage" 2>&1) || status=$?
echo "$output"
if [ $status -ne 0 ] || grep -qE '^ *[EW]: ' <<<"$output"; then
  echo "FAIL: appstreamcli validate-tree reported errors or warnings (status $status)"
  exit 1
fi
output=$(appstreamcli validate --no-net --pedantic "${files[0]}" 2>&1) || { echo "$output"; echo "FAIL: appstreamcli validate"; exit 1; }
grep -qE '^ *[EW]: ' <<<"$output" && { echo "$output"; echo "FAIL: appstreamcli validate warned"; exit 1; }
echo "metainfo ${files[0]##*/}: valid"
