#!/bin/sh
# Builds the reply fuzz target with clang (libFuzzer and AddressSanitizer)
# and runs it with one worker on a corpus seeded with typical replies.
#   fuzz/json/run_fuzz.sh [seconds] [workdir]
# Leaves the corpus, any crash files and fuzz.log in the work folder.
# clang builds the program code with UTF-8 literals (it has no GBK execution
# charset); the code under test holds no literal whose bytes it depends on.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-600}
work=${2:-/tmp/quillet-json-fuzz}
mkdir -p "$work/corpus" "$work/build/duk" "$work/build/obj"

# Duktape as the program builds it: execution-time check on, the regular
# expression matcher asking the same clock (platform/com/CMakeLists.txt).
duk=/usr/share/duktape
sed -e 's|#undef DUK_USE_INTERRUPT_COUNTER|#define DUK_USE_INTERRUPT_COUNTER|' \
    -e 's|#undef DUK_USE_EXEC_TIMEOUT_CHECK|int quillet_duk_exec_timeout(void *udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) quillet_duk_exec_timeout((udata))|' \
    "$duk/duk_config.h" > "$work/build/duk/duk_config.h"
sed -e 's|re_ctx->steps_count++;|re_ctx->steps_count++; if ((re_ctx->steps_count \& 0xffffUL) == 0 \&\& quillet_duk_exec_timeout(re_ctx->thr->heap->heap_udata)) { DUK_ERROR_RANGE(re_ctx->thr, "execution timeout"); DUK_WO_NORETURN(return NULL;); }|' \
    "$duk/duktape.c" > "$work/build/duk/duktape.c"
cp "$duk/duktape.h" "$work/build/duk/duktape.h"

flags="-g -O1 -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
clang $flags -w -c "$work/build/duk/duktape.c" -o "$work/build/obj/duktape.o"
objects="$work/build/obj/duktape.o"
for src in core/json_document.cpp core/http_request.cpp core/wininet_request.cpp core/regex_matcher.cpp \
           platform/com/com_runtime.cpp platform/com/js_engine.cpp platform/com/script_control.cpp \
           platform/com/regexp.cpp platform/com/ado_stream.cpp platform/win32/codepage.cpp \
           platform/winhttp/winhttp.cpp platform/winhttp/transfer.cpp platform/wininet/wininet.cpp; do
  obj="$work/build/obj/$(echo "$src" | tr / _).o"
  clang++ -std=c++20 $flags -DQUILLET_DUK_TIMEOUT -I"$work/build/duk" -I"$root" -c "$root/$src" -o "$obj"
  objects="$objects $obj"
done
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I"$root" "$here/reply_fuzzer.cpp" $objects \
  -o "$work/build/reply_fuzzer" -lcurl -lpthread -lm

# Seeds: replies of the OCR service and pages with charsets, each behind the
# byte that picks its road (0: OCR reply, 1: raw JSON, 2: page decoding).
seed() { printf '%s%s' "$1" "$2" > "$work/corpus/$3"; }
seed 0 '{"log_id":1,"words_result_num":2,"words_result":[{"words":"总说明"},{"words":"b"}]}' ocr1
seed 0 '{"error_code":110,"error_msg":"Access token invalid"}' ocr2
seed 1 '{"access_token":"T0K+EN","expires_in":2592000,"x":[1,2.5e3,null,true,"a\"b\u00e9"]}' raw1
seed 2 '<html><head><meta charset="utf-8"></head><body>页面</body></html>' page1
seed 2 '<meta http-equiv="Content-Type" content="text/html; charset=big5">x' page2

cd "$work"
./build/reply_fuzzer -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=30 \
  -dict="$here/json.dict" corpus > fuzz.log 2>&1 || true
grep -E "^#[0-9]+|ERROR|SUMMARY|Done" fuzz.log | tail -n 5
