// ScriptHost: a JScript engine over the script-control component.
//
// Every call goes to the engine by member name; a failed call gives the
// empty value of its result and leaves its text for ErrorText().
#pragma once
#include <optional>

#include "core/text.h"
#include "platform/com/com_runtime.h"

class ScriptHost {
 public:
  // InitCom, then the "ScriptControl" object with "Language" = "JScript".
  ScriptHost();
  // Releases the engine, then UninitCom.
  ~ScriptHost();
  // A second reference to the same engine.
  ScriptHost(const ScriptHost& other);
  ScriptHost& operator=(const ScriptHost&) = delete;

  // True when the engine reports no error for the statement.
  bool ExecuteStatement(const GbkText& code);
  GbkText Eval(const GbkText& expression);
  void Reset();
  // The error text of the most recent call ("" after a successful one).
  GbkText ErrorText() const { return errorText_; }
  com::ObjectRef ScriptObject() const { return engine_; }
  // Passes the leading run of given texts only (1, 2 and 4 pass 1 and 2).
  GbkText Run(const GbkText& procedure, const std::optional<GbkText>& text1 = std::nullopt,
              const std::optional<GbkText>& text2 = std::nullopt,
              const std::optional<GbkText>& text3 = std::nullopt,
              const std::optional<GbkText>& text4 = std::nullopt,
              const std::optional<GbkText>& text5 = std::nullopt,
              const std::optional<GbkText>& text6 = std::nullopt);
  // 0 writes "JScript", 1 writes "vbs", others write nothing; returns the
  // language read back.
  GbkText Language(int index = 0);
  // Always writes (so no argument sets -1, no limit); returns the read-back.
  int Timeout(int milliseconds = -1);
  int State(std::optional<int> value = std::nullopt);
  bool AllowUi(std::optional<bool> flag = std::nullopt);
  int SiteWindow(std::optional<HWND> window = std::nullopt);
  void AddCode(const GbkText& code);
  void Noop() {}

 private:
  com::Variant Call(std::string_view name, com::InvokeKind kind, std::span<const com::Variant> args);

  GbkText TextOf(const com::Variant& value);

  com::ObjectRef engine_;
  GbkText errorText_;
};
