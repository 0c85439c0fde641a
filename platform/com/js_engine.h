// One Duktape heap with the conversions between its CESU-8 strings and
// com::Variant. Every evaluation is a protected call, bounded by the
// execution limit when the Duktape build can check one.
#pragma once
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/com_runtime.h"

struct duk_hthread;

namespace com::js {

// UTF-16 units <-> Duktape's internal CESU-8 (each unit on its own).
std::string ToCesu8(std::u16string_view text);
std::u16string FromCesu8(std::string_view bytes);

// True when this Duktape build stops scripts that overrun their limit.
bool TimeoutSupported();

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool Ok() const { return context_ != nullptr; }
  duk_hthread* Context() const { return context_; }

  // Milliseconds per evaluation; 0 or less: no limit.
  void SetTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

  // Runs the text as global code; result: its completion value.
  bool Evaluate(std::u16string_view source, Variant& result, std::u16string& error);
  // Calls the global function `name` with the arguments.
  bool Call(std::u16string_view name, std::span<const Variant> args, Variant& result,
            std::u16string& error);

  // Used by the interrupt check.
  bool Overrun() const;
  // Bracket a call made directly on Context() with these.
  void StartClock();
  void StopClock();

 private:
  duk_hthread* context_ = nullptr;
  int timeoutMs_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Pushes a Variant as a script value; reads the value at idx as a Variant
// (objects become their text, as the engine's default value gives it).
void PushVariant(duk_hthread* ctx, const Variant& value);
Variant ReadVariant(duk_hthread* ctx, int idx);
// The text of the error at the top of the stack.
std::u16string ErrorText(duk_hthread* ctx);

}  // namespace com::js
