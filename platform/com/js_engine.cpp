#include "platform/com/js_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duktape.h"

namespace com::js {

// Called by Duktape's bytecode executor every few thousand instructions
// when the build checks execution time (see CMakeLists.txt).
extern "C" int quillet_duk_exec_timeout(void* udata) {
  const Engine* engine = static_cast<const Engine*>(udata);
  return engine && engine->Overrun() ? 1 : 0;
}

bool TimeoutSupported() {
#if defined(QUILLET_DUK_TIMEOUT)
  return true;
#else
  return false;
#endif
}

std::string ToCesu8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t u : text) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::u16string FromCesu8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  auto cont = [&](size_t k) {
    return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
  };
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      out += static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      out += static_cast<char16_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                   (bytes[i + 2] & 0x3F));
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      // Plain UTF-8 of a supplementary character (strings made from UTF-8
      // by the engine itself): back to a surrogate pair.
      uint32_t c = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
                   ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      } else {
        out += u'\uFFFD';
      }
      i += 4;
    } else {
      out += u'\uFFFD';
      i += 1;
    }
  }
  return out;
}

namespace {

void FatalHandler(void*, const char* message) {
  // Only reached outside protected calls, which this code never makes.
  std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
  std::abort();
}

void PushText(duk_context* ctx, std::u16string_view text) {
  std::string cesu = ToCesu8(text);
  duk_push_lstring(ctx, cesu.data(), cesu.size());
}

std::u16string ReadText(duk_context* ctx, duk_idx_t idx) {
  duk_size_t n = 0;
  const char* s = duk_get_lstring(ctx, idx, &n);
  return s ? FromCesu8(std::string_view(s, n)) : std::u16string();
}

// String() of any value, inside a protected call (toString may throw).
duk_ret_t SafeStringOf(duk_context* ctx, void*) {
  duk_to_string(ctx, -1);
  return 1;
}

// "name: message" of an error without its stack trace; String() of any
// other thrown value. Getters may throw, hence the protected call.
duk_ret_t SafeErrorString(duk_context* ctx, void*) {
  if (duk_is_error(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "name");
    duk_to_string(ctx, -1);
    duk_get_prop_string(ctx, -2, "message");
    duk_to_string(ctx, -1);
    duk_size_t n = 0;
    duk_get_lstring(ctx, -1, &n);
    if (n == 0) {
      duk_pop(ctx);
    } else {
      duk_push_string(ctx, ": ");
      duk_insert(ctx, -2);
      duk_concat(ctx, 3);
    }
    return 1;
  }
  duk_to_string(ctx, -1);
  return 1;
}

struct CallRequest {
  std::u16string_view name;
  std::span<const Variant> args;
};

// Pushes the name and the arguments and calls the global function, all
// inside the protected call: a push may fail for want of memory, and the
// lookup may meet a throwing getter.
duk_ret_t CallGlobal(duk_context* ctx, void* udata) {
  const CallRequest& call = *static_cast<const CallRequest*>(udata);
  duk_push_global_object(ctx);
  PushText(ctx, call.name);
  duk_get_prop(ctx, -2);
  if (!duk_is_callable(ctx, -1)) {
    PushText(ctx, call.name);
    return duk_type_error(ctx, "Object doesn't support this property or method: %s", duk_to_string(ctx, -1));
  }
  for (const Variant& a : call.args) PushVariant(ctx, a);
  duk_call(ctx, static_cast<duk_idx_t>(call.args.size()));
  return 1;
}

}  // namespace

namespace {

// Each block carries its size in front, so that frees and reallocations
// keep the heap's account exact. 16 bytes keep the block aligned for any type.
constexpr size_t kBlockHeader = 16;

void* HeapAlloc(void* udata, duk_size_t size) {
  Engine* engine = static_cast<Engine*>(udata);
  if (!engine->MayAllocate(size)) return nullptr;
  char* block = static_cast<char*>(std::malloc(kBlockHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  engine->Taken(size);
  return block + kBlockHeader;
}

void HeapFree(void* udata, void* ptr) {
  if (!ptr) return;
  char* block = static_cast<char*>(ptr) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<Engine*>(udata)->Released(size);
  std::free(block);
}

void* HeapRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return HeapAlloc(udata, size);
  if (size == 0) {
    HeapFree(udata, ptr);
    return nullptr;
  }
  Engine* engine = static_cast<Engine*>(udata);
  char* block = static_cast<char*>(ptr) - kBlockHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && !engine->MayAllocate(size - old)) return nullptr;
  char* grown = static_cast<char*>(std::realloc(block, kBlockHeader + size));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  engine->Released(old);
  engine->Taken(size);
  return grown + kBlockHeader;
}

}  // namespace

Engine::Engine() {
  context_ = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, this, FatalHandler);
}

bool Engine::MayAllocate(size_t bytes) {
  if (bytes > memoryLimit_ || memoryUsed_ > memoryLimit_ - bytes) {
    memoryRefused_ = true;
    return false;
  }
  // Reading the clock on every allocation would cost more than the
  // allocation; every 64th keeps the overrun seen within microseconds.
  return !(overrun_ || (running_ && (++allocationsSinceClock_ & 63) == 0 && Overrun()));
}

Engine::~Engine() {
  if (context_) duk_destroy_heap(context_);
}

void Engine::StartClock() {
  overrun_ = false;
  memoryRefused_ = false;
  running_ = timeoutMs_ > 0;
  if (running_) deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
}

void Engine::StopClock() {
  running_ = false;
  overrun_ = false;
}

// A script stopped by a limit may fail while making its error (with no
// memory to make it in): the limit is the reason, whatever error came out.
std::u16string Engine::FailureText() {
  if (overrun_) return u"RangeError: execution timeout";
  if (memoryRefused_) return u"RangeError: alloc failed (script memory limit)";
  return ErrorText(context_);
}

// Once over, it stays over until the clock stops: every catch point and
// every later allocation of the script fails alike.
bool Engine::Overrun() const {
  if (!running_) return false;
  if (!overrun_ && std::chrono::steady_clock::now() > deadline_) overrun_ = true;
  return overrun_;
}

bool Engine::Evaluate(std::u16string_view source, Variant& result, std::u16string& error) {
  if (!context_) {
    error = u"Script engine not available";
    return false;
  }
  std::string cesu = ToCesu8(source);
  StartClock();
  return FinishRun(duk_peval_lstring(context_, cesu.data(), cesu.size()), result, error);
}

bool Engine::Call(std::u16string_view name, std::span<const Variant> args, Variant& result,
                  std::u16string& error) {
  if (!context_) {
    error = u"Script engine not available";
    return false;
  }
  CallRequest call{name, args};
  StartClock();
  return FinishRun(duk_safe_call(context_, CallGlobal, &call, 0, 1), result, error);
}

bool Engine::FinishRun(int rc, Variant& result, std::u16string& error) {
  bool ok = rc == DUK_EXEC_SUCCESS;
  if (!ok) error = FailureText();
  StopClock();
  if (ok) result = ReadVariant(context_, -1);
  duk_pop(context_);
  return ok;
}

void PushVariant(duk_context* ctx, const Variant& value) {
  switch (value.type) {
    case Variant::Type::Empty: duk_push_undefined(ctx); break;
    case Variant::Type::Null: duk_push_null(ctx); break;
    case Variant::Type::Bool: duk_push_boolean(ctx, value.boolean); break;
    case Variant::Type::Int: duk_push_int(ctx, value.integer); break;
    case Variant::Type::Double:
    case Variant::Type::Date: duk_push_number(ctx, value.real); break;
    case Variant::Type::Text: PushText(ctx, value.text); break;
    case Variant::Type::Bytes: {
      void* p = duk_push_fixed_buffer(ctx, value.bytes.size());
      if (!value.bytes.empty()) std::copy(value.bytes.begin(), value.bytes.end(), static_cast<char*>(p));
      break;
    }
    case Variant::Type::Object: {
      // Outside objects do not enter scripts; their text stands in.
      auto t = value.AsText();
      PushText(ctx, t ? *t : std::u16string());
      break;
    }
  }
}

Variant ReadVariant(duk_context* ctx, int idx) {
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_UNDEFINED: return Variant();
    case DUK_TYPE_NULL: return Variant::Null();
    case DUK_TYPE_BOOLEAN: return Variant::FromBool(duk_get_boolean(ctx, idx));
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(ctx, idx);
      // Whole numbers come back as integers, as JScript hands them out.
      if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
          !(d == 0 && std::signbit(d)))
        return Variant::FromInt(static_cast<int32_t>(d));
      return Variant::FromDouble(d);
    }
    case DUK_TYPE_STRING: return Variant::FromText(ReadText(ctx, idx));
    default: {
      duk_dup(ctx, idx);
      if (duk_safe_call(ctx, SafeStringOf, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        return Variant();
      }
      Variant v = Variant::FromText(ReadText(ctx, -1));
      duk_pop(ctx);
      return v;
    }
  }
}

std::u16string ErrorText(duk_context* ctx) {
  duk_dup(ctx, -1);
  std::u16string text;
  if (duk_safe_call(ctx, SafeErrorString, nullptr, 1, 1) == DUK_EXEC_SUCCESS) text = ReadText(ctx, -1);
  duk_pop(ctx);
  return text.empty() ? std::u16string(u"Script error") : text;
}

}  // namespace com::js
