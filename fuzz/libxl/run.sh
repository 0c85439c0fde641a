#!/usr/bin/env bash
# Builds the .xls reader with libFuzzer and AddressSanitizer and runs it.
# Usage: fuzz/libxl/run.sh [seconds] [work folder]
#   seeds: the workbooks of scripts/make_xls_fixtures.py (made here) and the
#   Excel 5 workbooks in excel5_seeds (scripts/make_hostile_workbooks.py --seeds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
work=${2:-/tmp/libxl-fuzz}
mkdir -p "$work/corpus" "$work/seeds" "$work/crashes"

src="$root/platform/libxl"
sources=(model.cpp text_codec.cpp palette.cpp picture_size.cpp formula.cpp xls_reader.cpp xls_writer.cpp
         xlsx_parts.cpp xlsx_reader.cpp xlsx_writer.cpp
         exports_book.cpp exports_sheet.cpp exports_sheet_settings.cpp exports_style.cpp)
cflags=$(pkg-config --cflags libgsf-1 libzip expat)
libs=$(pkg-config --libs libgsf-1 libzip expat)
if [ ! -x "$work/xls_fuzzer" ] || [ -n "${REBUILD:-}" ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" $cflags "$here/xls_fuzzer.cpp" "${sources[@]/#/$src/}" $libs -o "$work/xls_fuzzer"
fi
if [ -z "$(ls -A "$work/seeds")" ]; then
  /usr/bin/python3 "$root/scripts/make_xls_fixtures.py" "$work/seeds" --small
  # Excel 5 texts in code page 936, and comments, links and names (when the library is built).
  /usr/bin/python3 "$here/make_seeds.py" "$work/seeds" "${LIBXL_DLL:-$root/build/bin/libxl.dll}"
fi
cp -n "$here"/excel5_seeds/*.xls "$work/seeds/"
cd "$work"
# Small inputs find the record-level faults; the seeds give the fuzzer real structure.
jobs=${JOBS:-1}
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$here/lsan.supp" ./xls_fuzzer -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -fork="$jobs" -ignore_crashes=1 -artifact_prefix="$work/crashes/" -print_final_stats=1 corpus seeds
