#!/usr/bin/env bash
# Start-up to the settled paint, the program against two other PDF viewers
# showing the same PDF, each on the same Xvfb screen with a window manager:
#
#   bench/mainwindow/startup_compare.sh [RUNS] [DEMO_FOLDER]
#
# quillet-arch starts on the demo folder (scripts/run --prepare makes it)
# and shows its default document; mupdf-x11 (apt: mupdf) and evince open
# that same file. Each start is timed from launch to the last change of the
# screen before it stays unchanged for 1.5 s, changes of a few pixels (a
# clock, a caret) aside (settle_time.py; the screen is read every 20-40 ms:
# the figures are good to about that much). Prints each run and the min and
# median per viewer, and the program's median against each viewer's.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
demo=${2:-$here/build/demo-arch}
pdf="$demo/16G101-1.pdf"
[ -f "$pdf" ] || { echo "no $pdf: run scripts/run --prepare first" >&2; exit 2; }
for tool in Xvfb openbox xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt: xvfb openbox x11-apps)" >&2; exit 2; }
done
mupdf_x11=/usr/lib/mupdf/mupdf-x11
[ -x "$mupdf_x11" ] || mupdf_x11=$(command -v mupdf-x11 || true)

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=$display
sleep 0.5
openbox >/dev/null 2>&1 & wm=$!
sleep 0.5
cleanup() { kill "$wm" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT

# Starts "$@" and prints the milliseconds from launch to the settled screen.
settle_time() {
  python3 "$here/bench/mainwindow/settle_time.py" "$@"
  sleep 0.5
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { sort -n | head -1; }

declare -A results
run_viewer() {
  local name=$1; shift
  local times=()
  for i in $(seq 1 "$runs"); do times+=("$(settle_time "$@")"); done
  results[$name]=$(printf '%s\n' "${times[@]}" | median)
  echo "$name: ${times[*]} ms; min $(printf '%s\n' "${times[@]}" | minimum), median ${results[$name]}"
}

run_viewer quillet-arch bash -c "cd '$demo' && exec ./quillet-arch"
[ -n "$mupdf_x11" ] && run_viewer mupdf-x11 "$mupdf_x11" "$pdf"
command -v evince >/dev/null && run_viewer evince dbus-run-session -- evince "$pdf"
for name in mupdf-x11 evince; do
  [ -n "${results[$name]:-}" ] || continue
  awk -v a="${results[quillet-arch]}" -v b="${results[$name]}" -v n="$name" \
    'BEGIN { printf "quillet-arch / %s (medians): %.2f\n", n, a / b }'
done
