#!/bin/sh
# Builds the viewer's fuzz target with clang (libFuzzer and AddressSanitizer)
# and runs it on a corpus seeded with the test PDFs and the small crafted ones.
#   fuzz/viewer/run_fuzz.sh [seconds] [workdir]
# Leaves the corpus, any crash files and fuzz.log in the work folder.
# Memory errors always stop it. Leak checking needs full stacks to tell
# MuPDF's own known leak (lsan.supp) from ours and runs at a quarter of the
# speed: FUZZ_LEAKS=1 turns it on.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
work=${2:-/tmp/quillet-viewer-fuzz}
mkdir -p "$work/corpus" "$work/build"

moc=/usr/lib/qt6/libexec/moc
[ -x "$moc" ] || moc=$(find /usr/lib -name moc -path '*qt6*' | head -n1)
"$moc" "$root/platform/viewer/tile_renderer.h" -o "$work/build/moc_tile_renderer.cpp"
"$moc" "$root/platform/viewer/text_search.h" -o "$work/build/moc_text_search.cpp"

# The document sources of the viewer_render library.
v="$root/platform/viewer"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -fPIC \
  -I"$v" $(pkg-config --cflags Qt6Gui) \
  "$here/fuzz_open_render.cpp" "$v/pdf_document.cpp" "$v/tile_renderer.cpp" "$v/annotation_store.cpp" \
  "$v/text_search.cpp" "$v/measure.cpp" "$v/cache_budget.cpp" "$work/build/moc_tile_renderer.cpp" "$work/build/moc_text_search.cpp" \
  -o "$work/build/fuzz_open_render" \
  $(pkg-config --libs Qt6Gui) -lmupdf -lmupdf-third -lharfbuzz -lfreetype -ljbig2dec -lopenjp2 -ljpeg \
  -lmujs -lgumbo -lz -lm -lpthread

/usr/bin/python3 "$root/scripts/make_test_pdfs.py" "$work/seeds" >/dev/null
# Layer orders, outlines and page trees that loop, nest or lie about their size.
/usr/bin/python3 "$root/scripts/make_hostile_pdfs.py" "$work/seeds" --seeds
cp -n "$work/seeds"/*.pdf "$work/corpus/" 2>/dev/null || true

cd "$work"
if [ "${FUZZ_LEAKS:-0}" = 1 ]; then
  export LSAN_OPTIONS="suppressions=$here/lsan.supp" ASAN_OPTIONS="fast_unwind_on_malloc=0"
  leaks=1
else
  leaks=0
fi
./build/fuzz_open_render -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -detect_leaks=$leaks corpus > fuzz.log 2>&1 || true
grep -E "^#[0-9]+|ERROR|SUMMARY|Done" fuzz.log | tail -n 5
