// "ScriptControl": a script engine hosted for late-bound callers.
//
// Languages: "JScript" and "JavaScript" (any case), both Duktape. "Reset"
// starts a fresh engine: code added before is gone. Every script call runs under "Timeout" (milliseconds, default
// 10000; 0 or -1 for none) when the Duktape build can stop a script.
#include <memory>

#include "platform/com/components.h"
#include "platform/com/js_engine.h"

namespace com {
namespace {

// Applied to each engine this control starts, until Timeout is set.
constexpr int kDefaultTimeout = 10000;

// Any unit above 0x7f rejects the name before it is narrowed. This stops a wide character from
// being truncated into an ASCII letter that could then match.
bool IsJavaScriptName(std::u16string_view name) {
  std::string ascii;
  for (char16_t c : name) {
    if (c > 0x7f) return false;
    ascii += static_cast<char>(c);
  }
  return SameName(ascii, "JScript") || SameName(ascii, "JavaScript");
}

// The "Error" object: the last script error of its control.
class ScriptError : public DispatchObject {
 public:
  // ScriptControl writes these directly: it sets both on a script failure and clears both on a
  // successful script call.
  std::u16string description;
  int number = 0;

  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant>, Variant& result,
                 std::u16string& errorText) override {
    if (kind != InvokeKind::PropertyPut) {
      if (SameName(name, "Description") || name.empty()) {
        result = Variant::FromText(description);
        return S_OK;
      }
      if (SameName(name, "Number")) {
        result = Variant::FromInt(number);
        return S_OK;
      }
      if (SameName(name, "Source")) {
        // Non-empty only while number is nonzero, that is, after a failure that has not yet been
        // cleared.
        result = Variant::FromText(number ? u"JScript runtime error" : u"");
        return S_OK;
      }
      // Clear zeroes both fields, so afterwards Number reads 0 and Source reads empty.
      if (SameName(name, "Clear")) {
        description.clear();
        number = 0;
        return S_OK;
      }
    }
    // Every put, and every unknown name, ends here.
    errorText = u"Object doesn't support this property or method";
    return DISP_E_MEMBERNOTFOUND;
  }
};

class ScriptControl : public DispatchObject {
 public:
  // error_ is created once and returned by every read of Error, so a reference the caller keeps
  // sees later failures and clears.
  ScriptControl() : error_(std::make_shared<ScriptError>()) {}

  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args,
                 Variant& result, std::u16string& errorText) override {
    bool put = kind == InvokeKind::PropertyPut;
    if (SameName(name, "Language")) return put ? PutLanguage(args, errorText) : Get(Variant::FromText(language_), result);
    if (SameName(name, "Timeout")) {
      if (!put) return Get(Variant::FromInt(timeout_), result);
      auto v = Arg(args, 0).AsInt();
      // Values below -1 are rejected. -1 and 0 are stored like any other value.
      if (!v || *v < -1) return Fail(errorText, u"Invalid procedure call or argument", E_INVALIDARG);
      timeout_ = *v;
      // Applied to the running engine at once. It is also stored, so StartEngine applies it again
      // after Reset or on the first Language.
      if (engine_) engine_->SetTimeout(timeout_);
      return S_OK;
    }
    if (SameName(name, "State")) {
      if (!put) return Get(Variant::FromInt(state_), result);
      auto v = Arg(args, 0).AsInt();
      // Only 0 and 1 are accepted.
      if (!v || *v < 0 || *v > 1) return Fail(errorText, u"Invalid procedure call or argument", E_INVALIDARG);
      state_ = *v;
      return S_OK;
    }
    if (SameName(name, "AllowUI")) {
      if (!put) return Get(Variant::FromBool(allowUi_), result);
      auto v = Arg(args, 0).AsBool();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      allowUi_ = *v;
      return S_OK;
    }
    if (SameName(name, "UseSafeSubset")) {
      if (!put) return Get(Variant::FromBool(safeSubset_), result);
      auto v = Arg(args, 0).AsBool();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      safeSubset_ = *v;
      return S_OK;
    }
    if (SameName(name, "SitehWnd")) {
      if (!put) return Get(Variant::FromInt(static_cast<int32_t>(siteWindow_)), result);
      auto v = Arg(args, 0).AsInt();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      siteWindow_ = *v;
      return S_OK;
    }
    // Error is read-only; a put to it falls through to the rejection on the next line.
    if (SameName(name, "Error") && !put) return Get(Variant::FromObject(error_), result);
    if (put) return Fail(errorText, u"Object doesn't support this property or method", DISP_E_MEMBERNOTFOUND);

    if (SameName(name, "Reset")) {
      // Without a language, Reset does nothing. With one, the current engine is replaced and all
      // code added to it is gone.
      if (!language_.empty()) StartEngine();
      return S_OK;
    }
    // All three methods evaluate the text the same way. Only Eval hands back the value; AddCode
    // and ExecuteStatement drop it.
    if (SameName(name, "AddCode") || SameName(name, "ExecuteStatement") || SameName(name, "Eval")) {
      auto code = Arg(args, 0).AsText();
      if (!code) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      if (!engine_) return Fail(errorText, u"The script language has not been set", E_FAIL);
      Variant value;
      std::u16string error;
      // On failure, the Error object and the caller's error text both receive the engine's
      // message.
      if (!engine_->Evaluate(*code, value, error)) return ScriptFailure(error, errorText);
      // A success clears whatever an earlier failure left in the Error object.
      error_->description.clear();
      error_->number = 0;
      if (SameName(name, "Eval")) result = std::move(value);
      return S_OK;
    }
    if (SameName(name, "Run")) {
      // At least the procedure name is required. The remaining arguments go to the function in
      // order, so Run("add", 2, 3) calls add(2, 3).
      if (args.empty()) return Fail(errorText, u"Wrong number of arguments", DISP_E_BADPARAMCOUNT);
      auto procedure = args[0].AsText();
      if (!procedure) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      if (!engine_) return Fail(errorText, u"The script language has not been set", E_FAIL);
      Variant value;
      std::u16string error;
      if (!engine_->Call(*procedure, args.subspan(1), value, error)) return ScriptFailure(error, errorText);
      error_->description.clear();
      error_->number = 0;
      result = std::move(value);
      return S_OK;
    }
    return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
  }

 private:
  static const Variant& Arg(std::span<const Variant> args, size_t i) {
    static const Variant empty;
    return i < args.size() ? args[i] : empty;
  }
  static HRESULT Get(Variant value, Variant& result) {
    result = std::move(value);
    return S_OK;
  }
  static HRESULT Fail(std::u16string& errorText, std::u16string text, HRESULT hr) {
    errorText = std::move(text);
    return hr;
  }
  // Number is set to DISP_E_EXCEPTION converted to int, which is negative. Being nonzero, it makes
  // Source read "JScript runtime error".
  HRESULT ScriptFailure(const std::u16string& error, std::u16string& errorText) {
    error_->description = error;
    error_->number = static_cast<int>(DISP_E_EXCEPTION);
    errorText = error;
    return DISP_E_EXCEPTION;
  }

  HRESULT PutLanguage(std::span<const Variant> args, std::u16string& errorText) {
    auto v = Arg(args, 0).AsText();
    if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
    if (!IsJavaScriptName(*v))
      return Fail(errorText, u"Cannot create the script engine for language " + *v, E_FAIL);
    language_ = *v;
    // Both names run the same engine: switching between them keeps the code.
    if (!engine_) StartEngine();
    return S_OK;
  }

  void StartEngine() {
    engine_ = std::make_unique<js::Engine>();
    engine_->SetTimeout(timeout_);
    // An engine that is not Ok is discarded, leaving engine_ null. Script calls then fail with
    // "The script language has not been set", and a Reset that fails this way also loses the
    // previous engine.
    if (!engine_->Ok()) engine_.reset();
  }

  std::unique_ptr<js::Engine> engine_;
  std::shared_ptr<ScriptError> error_;
  std::u16string language_;
  int timeout_ = kDefaultTimeout;
  int state_ = 0;
  bool allowUi_ = true;
  bool safeSubset_ = false;
  int32_t siteWindow_ = 0;
};

}  // namespace

ObjectRef CreateScriptControl() { return std::make_shared<ScriptControl>(); }

}  // namespace com
