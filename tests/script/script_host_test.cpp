/*
 * Tests ScriptHost in two ways. Code is defined with ExecuteStatement or AddCode, then functions
 * are called by name with Run or expressions are evaluated with Eval, and results come back as GBK
 * text. A failed call leaves an empty or untouched result plus an error text, and the next
 * successful call clears that error. Property calls return the value in effect after the write.
 * Copies share one engine, and Reset drops the defined code.
 */
#include "core/script_host.h"

#include <gtest/gtest.h>

namespace {

// The date strip's kind of script: functions defined once, then run by name.
const char kWeekScript[] =
    "function getYearWeek(a, b, c) {"
    "  var date1 = new Date(a, parseInt(b) - 1, c), date2 = new Date(a, 0, 1),"
    "      d = Math.round((date1.valueOf() - date2.valueOf()) / 86400000);"
    "  return Math.ceil((d + ((date2.getDay() + 1) - 1)) / 7);"
    "}"
    "function describe() {"
    "  var parts = [];"
    "  for (var i = 0; i < arguments.length; i++) parts.push(arguments[i]);"
    "  return arguments.length + ':' + parts.join('|');"
    "}";

TEST(ScriptHost, RunsDefinedFunctionsWithTexts) {
  ScriptHost host;
  ASSERT_TRUE(host.ExecuteStatement(kWeekScript)) << host.ErrorText();
  EXPECT_EQ(host.ErrorText(), "");
  // Worked example: month "4" becomes month index 3, so date1 is 20 April 2020. That is 110 days
  // after 1 January 2020, a Wednesday (getDay 3). ceil((110 + 3) / 7) = 17. For 1 January 2021 (a
  // Friday, getDay 5), d is 0 and ceil(5 / 7) = 1.
  EXPECT_EQ(host.Run("getYearWeek", "2020", "4", "20", ""), "17");
  EXPECT_EQ(host.Run("getYearWeek", "2021", "1", "1", ""), "1");
  // Only the leading run of given texts is passed.
  EXPECT_EQ(host.Run("describe", "a", "b", std::nullopt, "d"), "2:a|b");
  EXPECT_EQ(host.Run("describe"), "0:");
  // All six texts are passed, in order.
  EXPECT_EQ(host.Run("describe", "1", "2", "3", "4", "5", "6"), "6:1|2|3|4|5|6");
  // GBK texts cross both ways.
  EXPECT_EQ(host.Run("describe", "图集"), "1:图集");
  EXPECT_EQ(host.Eval("'中' + '文' + (1 + 2)"), "中文3");
}

TEST(ScriptHost, FailuresGiveEmptyResultsAndAnErrorText) {
  ScriptHost host;
  struct Case {
    const char* name;
    // Each case returns the call's success flag and may write its text result into the second
    // argument.
    bool (*call)(ScriptHost&, GbkText&);
  } cases[] = {
      {"syntax error",
       [](ScriptHost& h, GbkText&) { return h.ExecuteStatement("function (  {"); }},
      {"thrown error",
       [](ScriptHost& h, GbkText&) { return h.ExecuteStatement("throw new Error('出错了')"); }},
      {"unknown name in Eval",
       [](ScriptHost& h, GbkText& r) { r = h.Eval("noSuchThing + 1"); return false; }},
      {"unknown procedure",
       [](ScriptHost& h, GbkText& r) { r = h.Run("noSuchFunction", "x"); return false; }},
      {"null result",
       [](ScriptHost& h, GbkText& r) { r = h.Eval("null"); return false; }},
  };
  for (const Case& c : cases) {
    GbkText result = "unchanged";
    // The Eval and Run cases return false themselves, so for them this line only checks the error
    // text and the result.
    EXPECT_FALSE(c.call(host, result)) << c.name;
    EXPECT_NE(host.ErrorText(), "") << c.name;
    // A failing call either writes an empty result or leaves the result untouched.
    EXPECT_TRUE(result == "" || result == "unchanged") << c.name;
    // The engine stays usable and the next good call clears the error.
    EXPECT_TRUE(host.ExecuteStatement("var ok = 1")) << c.name;
    EXPECT_EQ(host.ErrorText(), "") << c.name;
  }
  GbkText error;
  host.ExecuteStatement("throw new Error('出错了')");
  // The thrown message, GBK text included, appears inside ErrorText.
  EXPECT_NE(host.ErrorText().find("出错了"), GbkText::npos);
}

TEST(ScriptHost, PropertiesAreWrittenAndReadBack) {
  ScriptHost host;
  // Each overload with an argument writes and then returns the value now in effect, so a refused
  // write shows the old value.
  EXPECT_EQ(host.Language(), "JScript");
  EXPECT_EQ(host.Language(1), "JScript");  // "vbs" is refused, JScript stays
  EXPECT_EQ(host.Language(5), "JScript");  // writes nothing
  // With no timeout set, -1 is reported.
  EXPECT_EQ(host.Timeout(), -1);
  EXPECT_EQ(host.Timeout(2500), 2500);
  EXPECT_EQ(host.State(), 0);
  EXPECT_EQ(host.State(1), 1);
  // 7 is refused, so the state stays 1.
  EXPECT_EQ(host.State(7), 1);  // refused
  EXPECT_TRUE(host.AllowUi());
  EXPECT_FALSE(host.AllowUi(false));
  EXPECT_EQ(host.SiteWindow(), 0);
  EXPECT_EQ(host.SiteWindow(0x1234), 0x1234);
}

TEST(ScriptHost, CopiesShareTheEngineAndResetDropsCode) {
  ScriptHost host;
  host.AddCode("var shared = 41; function next() { return ++shared; }");
  {
    // The copy runs next() on the shared engine, so the increment is seen through host too.
    ScriptHost copy(host);
    EXPECT_EQ(copy.Run("next"), "42");
    EXPECT_EQ(copy.ScriptObject(), host.ScriptObject());
  }
  // Destroying the copy did not tear down the engine that host still uses.
  EXPECT_EQ(host.Eval("shared"), "42");
  EXPECT_EQ(host.Language(0), "JScript");  // the same engine: code stays
  EXPECT_EQ(host.Eval("shared"), "42");
  host.Reset();
  // After Reset, "shared" is undefined, and typeof returns that as a string.
  EXPECT_EQ(host.Eval("typeof shared"), "undefined");
}

TEST(ScriptHost, ResultConversions) {
  ScriptHost host;
  struct Case {
    const char* expression;
    const char* text;
  } cases[] = {
      {"1.5 * 2", "3"},       {"0.1 + 0.2", "0.3"},  {"1 / 4", "0.25"},
      {"1e21", "1E+21"},      {"true", "-1"},        {"false", "0"},
      {"[1, 'a']", "1,a"},    {"undefined", ""},     {"'x\\u4e2dy'", "x中y"},
      {"'\\ud83d\\ude00'", "\x94\x39\xFC\x36"},  // outside GBK: the four-byte form
  };
  for (const Case& c : cases) EXPECT_EQ(host.Eval(c.expression), c.text) << c.expression;
}

}  // namespace
