#!/usr/bin/env bash
# An installed program runs in a program folder of the user's own: made on
# the first start from the samples, kept with the user's changes on the next
# start and after a reinstall; the desktop entries and the AppStream data
# validate.
#   install_test.sh <build dir>
set -uo pipefail
build=$1
root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
prefix="$root/prefix"
export HOME="$root/home"
unset XDG_DATA_HOME QUILLET_PROGRAM_FOLDER QT_QPA_PLATFORM
mkdir -p "$HOME"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }

cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 || { cat "$root/install.log"; exit 1; }

if command -v desktop-file-validate >/dev/null; then
  for f in "$prefix"/share/applications/*.desktop; do
    check "$(basename "$f") validates" "desktop-file-validate '$f'"
  done
fi
if command -v appstreamcli >/dev/null; then
  check "AppStream data validate" "appstreamcli validate --no-net '$prefix'/share/metainfo/*.xml >'$root/as.log' 2>&1 || { cat '$root/as.log'; false; }"
fi

# Starts the installed program under Xvfb until its main window shows, then
# ends it. Prints the window's class and title.
start_program() {
  xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 1 80); do
      w=$(xdotool search --onlyvisible --class "$2" 2>/dev/null | head -n 1)
      [ -n "$w" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.25
    done
    if [ -n "$w" ]; then
      echo "class=$(xprop -id "$w" WM_CLASS 2>/dev/null | sed "s/.*= //")"
      echo "title=$(xdotool getwindowname "$w")"
    fi
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
  ' _ "$prefix/bin/$1" "$1" 2>/dev/null
}

for edition in arch hvac; do
  if [ $edition = arch ]; then book="建筑.xls"; label="建筑"; else book="暖通空调.xls"; label="暖通空调"; fi
  folder="$HOME/.local/share/quillet/$edition"
  out=$(start_program quillet-$edition)
  check "$edition: window shown with its own class" "grep -q 'class=\"quillet-$edition\", \"quillet-$edition\"' <<<\"\$out\""
  check "$edition: title names the edition" "grep -qx 'title=Quillet $label' <<<\"\$out\""
  check "$edition: folder made with the samples" "[ -s '$folder/$book' ] && [ -s '$folder/16G101-1.pdf' ] && ls '$folder/图集/'*.pdf >/dev/null"
  check "$edition: workbook read, log written" "iconv -f GB18030 -t UTF-8 '$folder/log.txt' | grep -q '当前专业版本：$label'"
  check "$edition: libraries stay installed" "[ -L '$folder/MorvaneCore.ocx' ] && [ ! -e '$folder/quillet-$edition' ]"

  # The user's own workbook (here: another valid one) and atlas survive a
  # second start and a reinstall.
  other=$([ $edition = arch ] && echo hvac || echo arch)
  cp "$prefix/share/quillet/$other/"*.xls "$folder/$book"
  cp "$folder/16G101-1.pdf" "$folder/图集/mine.pdf"
  sum=$(md5sum <"$folder/$book")
  cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
  : >"$folder/log.txt"
  out=$(start_program quillet-$edition)
  check "$edition: second start shows the window" "grep -q class= <<<\"\$out\""
  check "$edition: the user's workbook kept" "[ \"\$(md5sum <'$folder/$book')\" = '$sum' ]"
  check "$edition: the user's atlas kept" "[ -s '$folder/图集/mine.pdf' ]"
  check "$edition: the kept workbook was read" "iconv -f GB18030 -t UTF-8 '$folder/log.txt' | grep -q '成功读取用户自定义分类'"
done
exit $fail
