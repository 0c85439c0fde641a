#include "core/json_document.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests print GBK values as UTF-8.
#define EXPECT_GBK_EQ(actual, expected) EXPECT_EQ(GbkToUtf8(actual), GbkToUtf8(expected))

const char kReply[] =
    R"({"log_id": 7, "words_result_num": 2, "words_result": [{"words": "第一行"}, {"words": "二 \"引\""}],)"
    R"( "图集": {"名称": "平法", "页": [1, 2, {"x": "y"}], "ok": true}, "data": 5, "empty": null})";

TEST(JsonDocument, ReadsMembersByPath) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(kReply));
  struct Case {
    const char* path;
    const char* text;
    int type;
  } cases[] = {
      {"log_id", "7", 2},
      {"['words_result'][0].words", "第一行", 6},
      {"words_result[1].words", "二 \"引\"", 6},
      {"da.words_result_num", "2", 2},     // absolute
      {"['图集']['名称']", "平法", 6},     // Chinese keys
      {"图集.名称", "平法", 6},
      {"图集.ok", "true", 1},
      {"图集", "[object Object]", 4},
      {"图集.页", "1,2,[object Object]", 5},
      {"data", "5", 2},                    // begins with "da": read as da.data
      {"empty", "", 0},
      {"missing", "", 0},
      {"missing.deeper", "", 0},
      {"", "[object Object]", 4},
  };
  for (const Case& c : cases) {
    EXPECT_GBK_EQ(doc.GetText(c.path), c.text) << c.path;
    EXPECT_EQ(doc.TypeOf(c.path), c.type) << c.path;
  }
  GbkText path = "log_id";
  EXPECT_TRUE(doc.Has(path));
  EXPECT_EQ(path, "da.log_id");
  path = "da.nothing";  // an absolute path to nothing is prefixed once more
  EXPECT_FALSE(doc.Has(path));
  EXPECT_EQ(path, "da.da.nothing");

  EXPECT_EQ(doc.ArrayCount("words_result"), 2);
  EXPECT_EQ(doc.ArrayCount("['图集'].页"), 3);
  EXPECT_EQ(doc.ArrayCount("图集"), 0);
  EXPECT_EQ(doc.ArrayCount("图集.名称"), 0);
  EXPECT_GBK_EQ(doc.GetElementText(0, "words_result", true), R"({"words":"第一行"})");
  EXPECT_GBK_EQ(doc.GetElementText(2, "图集.页", true), R"({"x":"y"})");
  EXPECT_EQ(doc.GetElementText(0, "图集.页"), "");  // not a string
  EXPECT_DOUBLE_EQ(doc.Eval("words_result_num"), 2);
  EXPECT_GBK_EQ(doc.Stringify("图集.页"), R"([1,2,{"x":"y"}])");
}

TEST(JsonDocument, MemberNamesSkipInheritedMethods) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(kReply));
  std::vector<GbkText> names{"stale"};
  ASSERT_EQ(doc.MemberNames(names, "图集"), 3);
  EXPECT_GBK_EQ(names[0], "名称");
  EXPECT_EQ(names[1], "页");
  EXPECT_EQ(names[2], "ok");
  EXPECT_EQ(doc.MemberNames(names), 6);
  EXPECT_EQ(doc.MemberNames(names, "words_result"), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(doc.MemberNames(names, "图集.名称"), 0);
}

TEST(JsonDocument, ParseKindsAndDocumentsAsText) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({ "a" : 1, "b": [true, null, "x"] })"));
  EXPECT_EQ(doc.ToText(), R"({"a":1,"b":[true,null,"x"]})");
  EXPECT_EQ(doc.GetText("['a']"), "1");
  EXPECT_EQ(doc.GetText("", true), doc.ToText());

  EXPECT_TRUE(doc.Parse(R"("just text")"));  // a string is JSON too
  EXPECT_EQ(doc.ToText(), R"("just text")");
  EXPECT_FALSE(doc.Parse("{ broken"));
  EXPECT_EQ(doc.ToText(), "null");
  EXPECT_FALSE(doc.Parse(""));
  EXPECT_TRUE(doc.Parse("42"));
  EXPECT_EQ(doc.ToText(), "42");

  // A second Parse discards everything set before; Clear leaves {}.
  ASSERT_TRUE(doc.Parse(R"({"a": 1})"));
  EXPECT_TRUE(doc.SetValue("b", 2.5));
  ASSERT_TRUE(doc.Parse(R"({"c": 3})"));
  EXPECT_EQ(doc.ToText(), R"({"c":3})");
  doc.Clear();
  EXPECT_EQ(doc.ToText(), "{}");
}

TEST(JsonDocument, ObjectsAreIndependentCopies) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(kReply));
  // The OCR reader's way of reading the count.
  EXPECT_EQ(doc.GetObject("['words_result_num']").ToText(), "2");
  JsonDocument atlas = doc.GetObject("图集");
  EXPECT_GBK_EQ(atlas.GetText("名称"), "平法");
  atlas.SetValue("页[0]", 9);
  EXPECT_EQ(doc.GetText("图集.页[0]"), "1");
  JsonDocument element = doc.GetElementObject(1, "words_result");
  EXPECT_GBK_EQ(element.ToText(), R"({"words":"二 \"引\""})");
  EXPECT_EQ(doc.GetObject("missing").ToText(), "");

  // A copy shares the engine and so the document.
  JsonDocument copy(doc);
  copy.SetValue("log_id", 8);
  EXPECT_EQ(doc.GetText("log_id"), "8");
  EXPECT_EQ(copy.ScriptObject(), doc.ScriptObject());
}

TEST(JsonDocument, ChangesThroughPaths) {
  JsonDocument doc;
  EXPECT_EQ(doc.ToText(), "{}");
  // Texts are stored escaped: quotes, line breaks, backslashes and a GBK
  // character whose second byte is a backslash code all survive.
  const GbkText text = "C:\\图集\\乗 'q' \"d\"\r\n";
  doc.MergeJson("path", text);
  EXPECT_GBK_EQ(doc.GetText("path"), text);
  // Backslashes come out single in JSON text (the stand-in character).
  EXPECT_GBK_EQ(doc.ToText(), "{\"path\":\"C:\\图集\\乗 'q' \\\"d\\\"\\r\\n\"}");

  doc.MergeJson("obj", R"({"a": 1, "list": [1]})", true);
  doc.MergeJson("obj", R"({"b": "x", "list": [2, 3]})", true);  // extends
  EXPECT_EQ(doc.GetText("obj", true), R"({"a":1,"list":[1,2,3],"b":"x"})");
  EXPECT_TRUE(doc.SetByExpression("sum", "1 + 2"));
  EXPECT_EQ(doc.GetText("sum"), "3");

  EXPECT_TRUE(doc.Push("甲", "names"));  // not an array yet: made one
  EXPECT_TRUE(doc.Push("{\"n\": 2}", "names", true));
  EXPECT_EQ(doc.ArrayCount("names"), 2);
  doc.SetElement(0, "names", "乙");
  EXPECT_GBK_EQ(doc.GetElementText(0, "names"), "乙");
  doc.RemoveElement(0, "names");
  EXPECT_EQ(doc.GetText("names", true), R"([{"n":2}])");
  EXPECT_TRUE(doc.RemoveMember("names"));
  EXPECT_EQ(doc.TypeOf("names"), 0);
  EXPECT_TRUE(doc.SetValue("['数']", 0.125));
  EXPECT_DOUBLE_EQ(doc.Eval("数"), 0.125);
  // Text values are escaped: script syntax in them stays text.
  EXPECT_TRUE(doc.Push("it's'); da.sum = ('0", "names"));
  doc.SetElement(1, "names", "a\\b\r\n'");  // its result is the value as logical
  EXPECT_EQ(doc.GetElementText(0, "names"), "it's'); da.sum = ('0");
  EXPECT_EQ(doc.GetElementText(1, "names"), "a\\b\r\n'");
  EXPECT_EQ(doc.GetText("sum"), "3");
  // A bad JSON value breaks only its own statement.
  EXPECT_FALSE(doc.Push("{broken", "names", true));
  EXPECT_EQ(doc.ArrayCount("names"), 2);
}

}  // namespace
