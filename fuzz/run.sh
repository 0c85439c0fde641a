#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and AddressSanitizer (a build
# of their own, QUILLET_FUZZ=ON) and runs one of them on a copy of its seed
# corpus, one worker, memory and time capped per input.
# Usage: fuzz/run.sh TARGET [seconds] [work folder]
#   TARGET: fuzz_import, fuzz_ado, fuzz_libxl, fuzz_json or fuzz_viewer
# Leaves the corpus, any crash files and fuzz.log in the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
target=$1
seconds=${2:-900}
work=${3:-/tmp/quillet-$target}
build=${FUZZ_BUILD:-/tmp/quillet-fuzz-build}
mkdir -p "$work/corpus" "$work/crashes"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_FUZZ=ON \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target "$target" -- -j"${JOBS:-4}"
# The seeds: the corpus its regression test runs over.
corpus=$(ctest --test-dir "$build" -R "^${target}_corpus\$" --show-only=json-v1 |
  /usr/bin/python3 -c 'import json,sys; t=json.load(sys.stdin)["tests"][0]["command"]; print("\n".join(a for a in t[1:] if not a.startswith("-")))')
for dir in $corpus; do cp -n "$dir"/* "$work/corpus/" 2>/dev/null || true; done
cd "$build/bin"
ASAN_OPTIONS=detect_leaks=${FUZZ_LEAKS:-1} LSAN_OPTIONS=suppressions="$here/lsan.supp" \
  "./$target" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -max_len=65536 \
  -artifact_prefix="$work/crashes/" -print_final_stats=1 "$work/corpus" > "$work/fuzz.log" 2>&1 || true
grep -E "^#[0-9]+|ERROR|SUMMARY|Done|stat::" "$work/fuzz.log" | tail -n 12
