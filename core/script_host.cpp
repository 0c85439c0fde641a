/*
 * Drives one script-control engine by member name. Every public call goes through Call, which
 * passes the engine, member, invoke kind and arguments to com::Invoke, with errorText_ as the
 * place for the failure text. Results that must be text pass through TextOf, which also treats a
 * non-text result as a failure. The property methods write when given a value and then always read
 * the property back, so their result is what the engine holds after the write. The constructor and
 * the copy constructor each take a COM count, which the destructor gives back.
 */
#include "core/script_host.h"

#include <vector>

#include "core/ui_helpers.h"

// InitCom precedes CreateObject, which needs COM initialised on the thread. A failure in either
// step is left in errorText_.
ScriptHost::ScriptHost() {
  InitCom();
  engine_ = com::CreateObject("ScriptControl", &errorText_);
  com::PutProperty(engine_, "Language", com::Variant::FromGbk("JScript"), &errorText_);
}

ScriptHost::~ScriptHost() {
  // The engine reference is dropped before UninitCom, so it is not released after COM is shut down
  // on this thread.
  engine_.reset();
  UninitCom();
}

// The copy holds its own COM count, given back by its own destruction.
ScriptHost::ScriptHost(const ScriptHost& other) : engine_(other.engine_), errorText_(other.errorText_) {
  InitCom();
}

com::Variant ScriptHost::Call(std::string_view name, com::InvokeKind kind,
                              std::span<const com::Variant> args) {
  // ExecuteStatement and TextOf read errorText_ right after this call to decide success.
  return com::Invoke(engine_, name, kind, args, &errorText_);
}

// A result that cannot become text fails the call like any other failure.
GbkText ScriptHost::TextOf(const com::Variant& value) {
  auto text = value.AsText();
  if (!text) {
    // An error already reported by the call is kept. Only a call that succeeded but returned, say,
    // a number or an object gets "Type mismatch".
    if (errorText_.empty()) errorText_ = "Type mismatch";
    return "";
  }
  return com::BstrToGbk(*text);
}

bool ScriptHost::ExecuteStatement(const GbkText& code) {
  com::Variant arg = com::Variant::FromGbk(code);
  // Success is judged only from errorText_; the statement's result is discarded.
  Call("ExecuteStatement", com::InvokeKind::Method, {&arg, 1});
  return errorText_.empty();
}

GbkText ScriptHost::Eval(const GbkText& expression) {
  com::Variant arg = com::Variant::FromGbk(expression);
  return TextOf(Call("Eval", com::InvokeKind::Method, {&arg, 1}));
}

void ScriptHost::Reset() { Call("Reset", com::InvokeKind::Method, {}); }

GbkText ScriptHost::Run(const GbkText& procedure, const std::optional<GbkText>& text1,
                        const std::optional<GbkText>& text2, const std::optional<GbkText>& text3,
                        const std::optional<GbkText>& text4, const std::optional<GbkText>& text5,
                        const std::optional<GbkText>& text6) {
  // The procedure name is always the first argument, and at most six texts follow it.
  std::vector<com::Variant> args{com::Variant::FromGbk(procedure)};
  // Only the leading run of given texts goes: a gap ends the list.
  for (const std::optional<GbkText>* text : {&text1, &text2, &text3, &text4, &text5, &text6}) {
    if (!text->has_value()) break;
    args.push_back(com::Variant::FromGbk(**text));
  }
  return TextOf(Call("Run", com::InvokeKind::Method, args));
}

GbkText ScriptHost::Language(int index) {
  if (index == 0 || index == 1) {
    com::Variant value = com::Variant::FromGbk(index == 0 ? "JScript" : "vbs");
    Call("Language", com::InvokeKind::PropertyPut, {&value, 1});
  }
  return Call("Language", com::InvokeKind::PropertyGet, {}).ToGbk();
}

int ScriptHost::Timeout(int milliseconds) {
  com::Variant value = com::Variant::FromInt(milliseconds);
  // Even the default -1 is written here. The result comes from a separate read afterwards.
  Call("Timeout", com::InvokeKind::PropertyPut, {&value, 1});
  return Call("Timeout", com::InvokeKind::PropertyGet, {}).ToInt();
}

int ScriptHost::State(std::optional<int> value) {
  // Without a value this only reads. AllowUi and SiteWindow follow the same write-then-read shape.
  if (value) {
    com::Variant v = com::Variant::FromInt(*value);
    Call("State", com::InvokeKind::PropertyPut, {&v, 1});
  }
  return Call("State", com::InvokeKind::PropertyGet, {}).ToInt();
}

bool ScriptHost::AllowUi(std::optional<bool> flag) {
  if (flag) {
    com::Variant v = com::Variant::FromBool(*flag);
    Call("AllowUI", com::InvokeKind::PropertyPut, {&v, 1});
  }
  return Call("AllowUI", com::InvokeKind::PropertyGet, {}).ToBool();
}

int ScriptHost::SiteWindow(std::optional<HWND> window) {
  if (window) {
    // The window handle is narrowed to a 32-bit integer for the SitehWnd property.
    com::Variant v = com::Variant::FromInt(static_cast<int32_t>(*window));
    Call("SitehWnd", com::InvokeKind::PropertyPut, {&v, 1});
  }
  return Call("SitehWnd", com::InvokeKind::PropertyGet, {}).ToInt();
}

void ScriptHost::AddCode(const GbkText& code) {
  com::Variant arg = com::Variant::FromGbk(code);
  // The result is discarded, so a failure shows only through ErrorText.
  Call("AddCode", com::InvokeKind::Method, {&arg, 1});
}
