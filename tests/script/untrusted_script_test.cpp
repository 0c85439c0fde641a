// Text from outside never runs as script, and the engine itself is bounded:
// a memory cap that ends runaway allocation, and a time limit that ends
// scripts also while they loop inside built-ins.
#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "core/json_document.h"
#include "core/script_host.h"

namespace {

// <chrono> does not build with GBK literals; the monotonic clock in seconds.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}
double Since(double start) { return Now() - start; }

// Evaluated straight on the document's engine, past the path rules.
GbkText EngineEval(const JsonDocument& doc, const GbkText& script) {
  return com::CallMethod(doc.ScriptObject(), "Eval", {com::Variant::FromGbk(script)}).ToGbk();
}

TEST(UntrustedJson, RepliesThatAreScriptRunNothing) {
  const char* replies[] = {
      "(function(){while(true){}})()",
      "(function(){marker = 1; return {}})()",
      R"((JSON.stringify=function(){marker = 1; return "forged"},{"a":1}))",
      R"({"a": (marker = 1)})",
      R"({"a": 1}; marker = 1)",
      R"({"a": 1}) + (marker = 1)",
      "this.marker = 1",
      R"(["x"].concat(marker = 1))",
      "/* */ {\"a\": 1}",
      "{'a': 1}",
      "{a: 1}",
      "[1, 2,]",
      "NaN",
      "undefined",
  };
  for (const char* reply : replies) {
    JsonDocument doc;
    double start = Now();
    EXPECT_FALSE(doc.Parse(reply)) << reply;
    EXPECT_LT(Since(start), 2.0) << reply << ": no script timeout is waited for";
    EXPECT_EQ(EngineEval(doc, "typeof marker"), "undefined") << reply;
    EXPECT_EQ(doc.ToText(), "null") << reply;
    // The document's own helpers are untouched.
    EXPECT_EQ(EngineEval(doc, "JSON.stringify({b: 2})"), R"({"b":2})") << reply;
  }
}

TEST(UntrustedJson, JsonThatLooksLikeScriptStaysData) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"words": "\"); marker = 1; //", "__proto__": {"toString": "x"}, "JSON": null})"));
  EXPECT_EQ(EngineEval(doc, "typeof marker"), "undefined");
  EXPECT_EQ(doc.GetText("words"), "\"); marker = 1; //");
  EXPECT_EQ(EngineEval(doc, "typeof JSON.stringify"), "function");
  EXPECT_EQ(doc.TypeOf("['__proto__']"), 4);
}

TEST(UntrustedJson, JsonValuesHandedInAreReadStrictlyToo) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"list": [1]})"));
  const char* script = "(marker = 1, {})";
  EXPECT_FALSE(doc.MergeJson("obj", script, true));
  EXPECT_FALSE(doc.MergeJson("list", script, true));
  EXPECT_FALSE(doc.Push(script, "list", true));
  EXPECT_FALSE(doc.SetElement(0, "list", script, true));
  EXPECT_EQ(EngineEval(doc, "typeof marker"), "undefined");
  EXPECT_TRUE(doc.Push(R"({"n": 2})", "list", true));
  EXPECT_EQ(doc.ToText(), R"({"list":[1,{"n":2}]})");
}

TEST(UntrustedJson, StrictReaderTable) {
  std::string deep(kMaxJsonDepth, '[');
  deep += std::string(kMaxJsonDepth, ']');
  std::string tooDeep(kMaxJsonDepth + 1, '[');
  tooDeep += std::string(kMaxJsonDepth + 1, ']');
  struct Case {
    std::string text;
    bool json;
  } cases[] = {
      {R"( {"a": [1, -0.5e+3, 2E-1, true, false, null, "\u00e9\n\/"], "b": {}} )", true},
      {"0", true},
      {R"("text")", true},
      {"[]", true},
      {"\"\xB5\xDA\xD2\xBB\"", true},          // GBK text
      {"\"\x81\x5C\"", true},                  // a GBK character whose trail byte is 0x5C
      {"\"\x81\x30\x81\x30\"", true},          // a four-byte character
      {"\"\\ud800\"", true},                   // a lone surrogate escape is still JSON
      {deep, true},
      {tooDeep, false},
      {"", false},
      {" ", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"-", false},
      {"1e", false},
      {"0x10", false},
      {"\"a\tb\"", false},                     // a raw control character
      {"\"\\x41\"", false},
      {"\"\\u12\"", false},
      {"\"open", false},
      {"[1 2]", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{1: 2}", false},
      {"{a\":1}", false},
      {"{\"a\":1,}", false},
      {"[1]]", false},
      {"[[1]", false},
      {"1 2", false},
      {"tru", false},
      {"nulls", false},
      {"Infinity", false},
      {std::string("[1]\0", 4), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStrictJson(c.text), c.json) << c.text.substr(0, 40);
}

TEST(ScriptEngineLimits, RunawayAllocationInsideBuiltInsFailsFast) {
  ScriptHost host;
  host.Timeout(60000);  // the cap, not the clock, must end it
  double start = Now();
  // Each round builds a text twice as long inside the engine's string code
  // and keeps them all.
  EXPECT_FALSE(host.ExecuteStatement("var kept = [], s = 'x'; for (;;) { s = [s, s].join(kept.length); kept.push(s); }"));
  EXPECT_LT(Since(start), 10.0);
  EXPECT_NE(host.ErrorText().find("alloc"), std::string::npos) << host.ErrorText();
  // The engine stays usable once the script's garbage is dropped.
  EXPECT_TRUE(host.ExecuteStatement("kept = null;"));
  EXPECT_EQ(host.Eval("1 + 1"), "2");
}

TEST(ScriptEngineLimits, TimeoutEndsScriptsLoopingInsideBuiltIns) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      // Backtracks for ages inside the regular-expression matcher.
      {"regexp", "/(x+x+)+y/.test(new Array(40).join('x'))"},
      // Sorting by text makes a string per comparison, all inside sort.
      {"sort", "var n = []; for (var i = 0; i < 400000; i++) n.push(i * 7919 % 400000);"
               "for (var k = 0; k < 100; k++) n.sort();"},
      // Every join runs in the built-in; the same text each time costs no
      // memory (strings are shared), so only the clock can end it.
      {"join", "var kept = []; for (;;) kept.push(new Array(1000001).join('x'));"},
      {"join, kept", "var kept = []; for (;;) kept.push(new Array(1000001).join('x') + kept.length);"},
      // A plain loop, caught and retried: the time-out cannot be caught.
      {"catching loop", "for (;;) { try { for (;;) {} } catch (e) {} }"},
  };
  for (const Case& c : cases) {
    ScriptHost host;
    host.Timeout(300);
    double start = Now();
    EXPECT_FALSE(host.ExecuteStatement(c.script)) << c.name;
    EXPECT_LT(Since(start), 2.0) << c.name;
    EXPECT_NE(host.ErrorText().find("timeout"), std::string::npos) << c.name << ": " << host.ErrorText();
  }
}

}  // namespace
