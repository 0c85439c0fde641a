/*
 * Tests the COM layer that the program uses: objects are created by ProgID, then members are
 * called, read and written with Variant arguments. Each call can report failure through an
 * optional error text and through LastErrorText, and returns an empty Variant or false when it
 * fails. A successful call leaves both the error text and LastErrorText empty. The tests cover
 * Variant conversions and three objects: the script control with its timeout, its UTF-16 text and
 * its thrown values, VBScript.RegExp with its match indexes, and ADODB.Stream creation. Every
 * object test holds a ComScope, because creation fails without CoInitialize.
 */
#include "platform/com/com_runtime.h"

#include <gtest/gtest.h>

#include "platform/com/js_engine.h"
#include "platform/win32/codepage.h"

namespace {

using com::Variant;

// COM for the length of a test.
struct ComScope {
  // COM must be initialized on the thread before any object is created; the destructor balances
  // this call.
  ComScope() { CoInitialize(nullptr); }
  ~ComScope() { CoUninitialize(); }
};

TEST(ComRuntime, ObjectsNeedCoInitializeAndAKnownProgId) {
  std::string error;
  // COM is not initialized yet, so creation fails and sets an error.
  EXPECT_EQ(com::CreateObject("ScriptControl", &error), nullptr);
  EXPECT_NE(error, "");
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize on the same thread gives S_FALSE, and it still needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  for (const char* progId : {"ScriptControl", "msscriptcontrol.scriptcontrol", "VBScript.RegExp", "ADODB.Stream"}) {
    EXPECT_NE(com::CreateObject(progId, &error), nullptr) << progId;
    EXPECT_EQ(error, "") << progId;
  }
  EXPECT_EQ(com::CreateObject("No.Such.Thing", &error), nullptr);
  EXPECT_NE(error, "");
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: ignored
  // After the two balanced CoUninitialize calls, COM is down again and creation fails once more.
  EXPECT_EQ(com::CreateObject("ScriptControl"), nullptr);
}

TEST(ComRuntime, CallsOnNothingOrUnknownMembersGiveEmptyValues) {
  ComScope com;
  // A default ObjectRef holds no object. Calls on it return an empty Variant and set the error
  // text.
  com::ObjectRef none;
  std::string error;
  EXPECT_TRUE(com::CallMethod(none, "Eval", {Variant::FromGbk("1")}, &error).IsEmpty());
  EXPECT_NE(error, "");
  com::ObjectRef engine = com::CreateObject("ScriptControl");
  EXPECT_TRUE(com::GetProperty(engine, "NoSuchMember", {}, &error).IsEmpty());
  EXPECT_NE(error, "");
  // LastErrorText repeats the text of the last failed call; after the successful Eval below, it is
  // empty again.
  EXPECT_EQ(com::LastErrorText(), error);
  // No language yet: the engine refuses script.
  EXPECT_TRUE(com::CallMethod(engine, "Eval", {Variant::FromGbk("1")}, &error).IsEmpty());
  EXPECT_NE(error, "");
  EXPECT_TRUE(com::PutProperty(engine, "Language", Variant::FromGbk("javascript"), &error));
  EXPECT_EQ(com::CallMethod(engine, "Eval", {Variant::FromGbk("1 + 1")}, &error).ToInt(), 2);
  EXPECT_EQ(error, "");
  EXPECT_EQ(com::LastErrorText(), "");
}

TEST(ComRuntime, VariantConversions) {
  struct Case {
    Variant value;
    std::optional<std::u16string> text;
    std::optional<int32_t> integer;
    // Each As conversion returns nullopt where the value has no form of that kind.
    std::optional<bool> logical;
  } cases[] = {
      {Variant(), u"", 0, false},
      {Variant::Null(), std::nullopt, std::nullopt, std::nullopt},
      {Variant::FromBool(true), u"-1", -1, true},
      {Variant::FromInt(-7), u"-7", -7, true},
      {Variant::FromDouble(2.5), u"2.5", 2, true},  // half to even
      {Variant::FromDouble(3.5), u"3.5", 4, true},
      {Variant::FromDouble(1e300), u"1E+300", std::nullopt, true},
      {Variant::FromText(u" 12 "), u" 12 ", 12, true},
      {Variant::FromText(u"TRUE"), u"TRUE", std::nullopt, true},
      {Variant::FromText(u"abc"), u"abc", std::nullopt, std::nullopt},
      {Variant::FromText(u"inf"), u"inf", std::nullopt, std::nullopt},
      {Variant::FromText(u"&H1F"), u"&H1F", 31, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsText(), c.text);
    EXPECT_EQ(c.value.AsInt(), c.integer);
    EXPECT_EQ(c.value.AsBool(), c.logical);
  }
  const std::string gbk = win32::Utf8ToGbk("图集\xF0\x9F\x98\x80");
  EXPECT_EQ(Variant::FromGbk(win32::Utf8ToGbk("图集")).text, u"图集");
  // The emoji has no GBK form. Both conversion paths must agree on whatever they put in its place.
  EXPECT_EQ(Variant::FromText(u"图集\U0001F600").ToGbk(), gbk);
}

TEST(ScriptControl, ScriptsPastTheTimeoutAreStopped) {
  if (!com::js::TimeoutSupported()) GTEST_SKIP() << "this Duktape build has no execution-time check";
  ComScope com;
  com::ObjectRef engine = com::CreateObject("ScriptControl");
  com::PutProperty(engine, "Language", Variant::FromGbk("JScript"));
  // The default timeout is 10000, lowered to 200 so each endless loop is stopped quickly.
  EXPECT_EQ(com::GetProperty(engine, "Timeout").ToInt(), 10000);
  com::PutProperty(engine, "Timeout", Variant::FromInt(200));
  std::string error;
  com::CallMethod(engine, "AddCode", {Variant::FromGbk("function spin() { for (;;) {} }")});
  com::CallMethod(engine, "Run", {Variant::FromGbk("spin")}, &error);
  EXPECT_NE(error, "");
  com::CallMethod(engine, "ExecuteStatement", {Variant::FromGbk("while (true) {}")}, &error);
  EXPECT_NE(error, "");
  // The engine keeps working afterwards; the error object tells the last error.
  com::Variant errorObject = com::GetProperty(engine, "Error");
  EXPECT_NE(com::GetProperty(errorObject.object, "Description").ToGbk(), "");
  EXPECT_EQ(com::CallMethod(engine, "Eval", {Variant::FromGbk("'a' + 1")}).ToGbk(), "a1");
  // Read again after the successful Eval, the same error object shows Number 0. It follows the
  // engine's latest call rather than keeping the old error.
  EXPECT_EQ(com::GetProperty(errorObject.object, "Number").ToInt(), 0);
}

TEST(ScriptControl, TextsCrossAsUtf16IncludingSupplementaryCharacters) {
  ComScope com;
  com::ObjectRef engine = com::CreateObject("MSScriptControl.ScriptControl");
  com::PutProperty(engine, "Language", Variant::FromGbk("JavaScript"));
  com::CallMethod(engine, "AddCode", {Variant::FromText(u"function info(s) { return s.length + ':' + s.charCodeAt(2) + ':' + s; }")});
  Variant r = com::CallMethod(engine, "Run", {Variant::FromText(u"info"), Variant::FromText(u"图\U0001F600集")});
  // The emoji takes two UTF-16 units, so the length is 4 and charCodeAt(2) is its low surrogate,
  // 56832 (0xDE00).
  EXPECT_EQ(r.text, u"4:56832:图\U0001F600集");
  EXPECT_EQ(com::CallMethod(engine, "Eval", {Variant::FromText(u"'\\u4e2d' + String.fromCharCode(0xD83D, 0xDE00)")}).text,
            u"中\U0001F600");
  // Thrown values of any kind become an error text.
  std::string error;
  // Even a thrown value whose toString throws again still yields a nonempty error text.
  com::CallMethod(engine, "ExecuteStatement", {Variant::FromText(u"throw {toString: function () { throw 1; }}")}, &error);
  EXPECT_NE(error, "");
  // The getter throws when Run looks up the name trap, so that Run returns empty with an error.
  com::CallMethod(engine, "AddCode", {Variant::FromText(u"Object.defineProperty(this, 'trap', {get: function () { throw 1; }})")});
  EXPECT_TRUE(com::CallMethod(engine, "Run", {Variant::FromText(u"trap")}, &error).IsEmpty());
  EXPECT_NE(error, "");
  EXPECT_TRUE(com::CallMethod(engine, "Run", {Variant::FromText(u"info")}, &error).IsEmpty());  // undefined.length
  EXPECT_NE(error, "");
  // After these errors the engine still runs code: for abc it gives length 3 and code 99.
  EXPECT_EQ(com::CallMethod(engine, "Run", {Variant::FromText(u"info"), Variant::FromText(u"abc")}).text, u"3:99:abc");
}

TEST(RegExp, IndexesCountUtf16UnitsAndMissingGroupsAreEmpty) {
  ComScope com;
  com::ObjectRef re = com::CreateObject("VBScript.RegExp");
  com::PutProperty(re, "Pattern", Variant::FromText(u"(x)|(图)"));
  com::PutProperty(re, "Global", Variant::FromBool(true));
  std::string error;
  // Singleline is refused, so the setter returns false.
  EXPECT_FALSE(com::PutProperty(re, "Singleline", Variant::FromBool(true), &error));
  Variant matches = com::CallMethod(re, "Execute", {Variant::FromText(u"\U0001F600图x")});
  ASSERT_EQ(com::GetProperty(matches.object, "Count").ToInt(), 2);
  Variant first = com::GetProperty(matches.object, "Item", {Variant::FromInt(0)});
  // The emoji takes two UTF-16 units, so 图 starts at index 2. It is the first of the two matches,
  // and the second is x.
  EXPECT_EQ(com::GetProperty(first.object, "FirstIndex").ToInt(), 2);
  EXPECT_EQ(com::GetProperty(first.object, "Length").ToInt(), 1);
  Variant groups = com::GetProperty(first.object, "SubMatches");
  EXPECT_EQ(com::GetProperty(groups.object, "Count").ToInt(), 2);
  // Group 0, (x), took no part in this match, so it reads as empty.
  EXPECT_TRUE(com::GetProperty(groups.object, "Item", {Variant::FromInt(0)}).IsEmpty());
  EXPECT_EQ(com::GetProperty(groups.object, "Item", {Variant::FromInt(1)}).text, u"图");
  // There is no group 2: reading it gives an empty value and an error.
  EXPECT_TRUE(com::GetProperty(groups.object, "Item", {Variant::FromInt(2)}, &error).IsEmpty());
  EXPECT_NE(error, "");
  EXPECT_TRUE(com::CallMethod(re, "Test", {Variant::FromText(u"..x..")}).ToBool());
  EXPECT_FALSE(com::CallMethod(re, "Test", {Variant::FromText(u"...")}).ToBool());
  // The default member of a match is its value.
  EXPECT_EQ(first.ToGbk(), win32::Utf8ToGbk("图"));
}

}  // namespace
