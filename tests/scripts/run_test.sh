#!/usr/bin/env bash
# The demo folders of scripts/run: made with the samples on the first run,
# kept with the user's edits afterwards while the program is brought up to
# date, and made again once deleted by hand.
set -uo pipefail
run=$1
root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
export QUILLET_DEMO_ROOT=$root
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }

for edition in arch hvac; do
  if [ $edition = arch ]; then book="建筑.xls"; else book="暖通空调.xls"; fi
  dir="$root/demo-$edition"
  "$run" $edition --prepare >/dev/null
  for f in "$book" 16G101-1.pdf quillet-$edition XCGUI.dll libxl.dll MorvaneCore.ocx LICENSE THIRD-PARTY-NOTICES; do
    check "$edition: $f in the new folder" "[ -s '$dir/$f' ]"
  done
  check "$edition: sample atlases" "ls '$dir/图集/'*.pdf >/dev/null 2>&1"

  # The user's edits stay; a stale program file is replaced.
  echo "edited" >"$dir/$book"
  rm "$dir/16G101-1.pdf"
  echo "old" >"$dir/quillet-$edition"
  "$run" $edition --prepare >/dev/null
  check "$edition: edited workbook kept" "[ \"\$(cat '$dir/$book')\" = edited ]"
  check "$edition: deleted sample stays deleted" "[ ! -e '$dir/16G101-1.pdf' ]"
  check "$edition: program brought up to date" "cmp -s '$dir/quillet-$edition' \"\$(dirname '$run')/../build/bin/quillet-$edition\""

  rm -rf "$dir"
  "$run" $edition --prepare >/dev/null
  check "$edition: deleted folder made again" "[ -s '$dir/16G101-1.pdf' ] && ! grep -qx edited '$dir/$book'"
done
exit $fail
