// One Duktape heap with the conversions between its CESU-8 strings and
// com::Variant. Every evaluation is a protected call, bounded by the
// execution limit when the Duktape build can check one. The heap has a
// memory cap: its allocator refuses past it, so runaway allocation ends in
// a script error; past the time limit it refuses too, which ends built-ins
// that allocate as they loop (the executor's own check never runs inside
// them).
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

  // Bytes the heap may hold at once.
  static constexpr size_t kDefaultMemoryLimit = 128u << 20;
  void SetMemoryLimit(size_t bytes) { memoryLimit_ = bytes; }
  size_t MemoryInUse() const { return memoryUsed_; }
  // Used by the allocator: may this many more bytes be taken now?
  bool MayAllocate(size_t bytes);
  void Released(size_t bytes) { memoryUsed_ -= bytes; }
  void Taken(size_t bytes) { memoryUsed_ += bytes; }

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
  // The error text of a failed run; call before StopClock.
  std::u16string FailureText();
  // Ends a run that StartClock began and that left one value on the stack
  // (rc is its duk_int_t result): the value into result or the failure into
  // error, the clock stopped and the value popped; whether it succeeded.
  bool FinishRun(int rc, Variant& result, std::u16string& error);

  duk_hthread* context_ = nullptr;
  int timeoutMs_ = 0;
  size_t memoryLimit_ = kDefaultMemoryLimit;
  size_t memoryUsed_ = 0;
  unsigned allocationsSinceClock_ = 0;
  bool running_ = false;
  mutable bool overrun_ = false;
  bool memoryRefused_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Pushes a Variant as a script value; reads the value at idx as a Variant
// (objects become their text, as the engine's default value gives it).
void PushVariant(duk_hthread* ctx, const Variant& value);
Variant ReadVariant(duk_hthread* ctx, int idx);
// The text of the error at the top of the stack.
std::u16string ErrorText(duk_hthread* ctx);

}  // namespace com::js
