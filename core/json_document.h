// JsonDocument: one JSON value held in the script variable "da" of a
// JavaScript engine ("MSScriptControl.ScriptControl"), read and changed by
// member paths.
//
// Parse takes JSON only: the text is checked by a strict JSON reader first
// and then handed to the engine's JSON parser as a value, never as code, so
// a reply cannot run script or touch the document's helpers.
//
// A member path is script text naming a part of the document: "" is the
// whole document, "words" and "['words_result'][0].words" are relative, a
// path that begins with "da" and names something is absolute. Paths and
// JSON texts are pasted into script as they are: only trusted paths belong
// here; text values (Push, SetElement, MergeJson) are escaped and stay text,
// and JSON values must pass the strict reader (else the call fails).
// SetByExpression and Eval run the caller's own (trusted) script text.
// Failures give "", 0, false or an empty document; nothing throws.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/com/com_runtime.h"

// True when the GBK text is one JSON value (RFC 8259; surrounding blanks
// allowed), nested at most kMaxJsonDepth deep.
constexpr int kMaxJsonDepth = 512;
bool IsStrictJson(std::string_view text);

class JsonDocument {
 public:
  // Initialises COM itself, makes the engine and loads the prelude.
  JsonDocument();
  // Releases the engine, then CoUninitialize.
  ~JsonDocument();
  // Shares the engine, and so the document.
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument&) = delete;

  void Init();
  // True when the text is JSON and its value is not null.
  bool Parse(const GbkText& json);
  bool Clear();
  GbkText ToText();
  bool MergeJson(const GbkText& path = "", const GbkText& value = "", bool valueIsJson = false);
  bool SetByExpression(const GbkText& path = "", const GbkText& expression = "");
  // Normalises path in place; true when it names a value that is not null.
  bool Has(GbkText& path);
  // 0 null/missing, 1 logical, 2 number, 4 object, 5 array, 6 text, -1 other.
  int TypeOf(const GbkText& path = "");
  GbkText GetText(const GbkText& path = "", bool asJson = false);
  int MemberNames(std::vector<GbkText>& names, const GbkText& path = "");
  int ArrayCount(const GbkText& path = "");
  JsonDocument GetObject(const GbkText& path = "");
  bool Push(const GbkText& value, const GbkText& path = "", bool valueIsJson = false);
  JsonDocument GetElementObject(int index, const GbkText& path = "");
  GbkText GetElementText(int index, const GbkText& path = "", bool asJson = false);
  bool SetElement(int index, const GbkText& path = "", const GbkText& value = "",
                  bool valueIsJson = false);
  bool RemoveElement(int index, const GbkText& path = "");
  bool RemoveMember(const GbkText& path = "");
  bool SetValue(const GbkText& path = "", double number = 0);
  double Eval(const GbkText& path = "");
  GbkText Stringify(const GbkText& path = "");
  com::ObjectRef ScriptObject() const { return engine_; }

 private:
  GbkText Normalised(const GbkText& path);
  com::Variant EvalScript(const GbkText& script);
  bool EvalBool(const GbkText& script) { return EvalScript(script).ToBool(); }
  GbkText EvalText(const GbkText& script) { return EvalScript(script).ToGbk(); }
  JsonDocument CopyOf(const GbkText& valueExpression);

  GbkText variableName_ = "da";
  com::ObjectRef engine_;
  bool comInitialised_ = false;
};
