// NameValueList: pairs, form bodies, header blocks, flat JSON and the
// URL encoding. Texts are GBK.
#include <gtest/gtest.h>

#include "core/name_value_list.h"
#include "platform/win32/codepage.h"

namespace {

std::string G(const char* utf8) { return win32::Utf8ToGbk(utf8); }

// The list keeps order and duplicate names. Get, Set and Remove act only on the first pair with a
// name, so after Set the list is a=3&a=2, and Remove then exposes the second pair's "2".
TEST(NameValueList, RepeatedNamesFirstMatchWins) {
  NameValueList list;
  list.Add("a", "1");
  list.Add("a", "2");
  EXPECT_EQ(list.Get("a"), "1");
  list.Set("a", "3");
  EXPECT_EQ(list.ToFormText(), "a=3&a=2");
  list.Remove("a");
  EXPECT_EQ(list.Get("a"), "2");
  list.Remove("absent");
  list.Set("b", "4");  // added when absent
  EXPECT_EQ(list.ToFormText(), "a=2&b=4");
  EXPECT_EQ(list.Get("A"), "") << "names compare exactly";

  NameValueList copy = list;
  copy.Set("a", "changed");
  EXPECT_EQ(list.Get("a"), "2") << "copies share nothing";
  // Names and Values replace what the arrays held, so the "stale" entry must not survive.
  TextArray names{"stale"}, values;
  list.Names(names);
  list.Values(values);
  EXPECT_EQ(names, (TextArray{"a", "b"}));
  EXPECT_EQ(values, (TextArray{"2", "4"}));
  list.Clear();
  EXPECT_EQ(list.ToFormText(), "");
  EXPECT_EQ(list.ToHeaderText(), "");
  EXPECT_EQ(list.ToJsonText(), "{}");
}

TEST(NameValueList, FormAndHeaderTexts) {
  NameValueList list;
  list.Add("a", "1");
  list.Add("b", "x y");
  EXPECT_EQ(list.ToFormText(), "a=1&b=x y");
  // With true, only the values are URL-encoded: "x y" becomes "x%20y". The header text on the next
  // lines encodes values the same way but leaves names as they are.
  EXPECT_EQ(list.ToFormText(true), "a=1&b=x%20y");

  NameValueList headers;
  headers.Add("Content-Type", "text/plain");
  headers.Add("X-A", "1");
  EXPECT_EQ(headers.ToHeaderText(), "Content-Type: text/plain\r\nX-A: 1");
  headers.Add("X_B", "a b");
  EXPECT_EQ(headers.ToHeaderText(true), "Content-Type: text%2Fplain\r\nX-A: 1\r\nX_B: a%20b") << "names stay as they are";
}

TEST(NameValueList, UrlEncodingByBytes) {
  // Only ASCII letters, digits, '-' and '.' pass through. Every other byte, '_' and '~' included,
  // becomes % followed by its two upper-case hex digits, so a double-byte character gives two
  // escapes.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a_b~", "a%5Fb%7E"},
      {"Az09-.", "Az09-."},
      {"a b&c=d/e?", "a%20b%26c%3Dd%2Fe%3F"},
      {G("图"), "%CD%BC"},  // one double-byte character, two escapes
      {std::string("\x01\xFF", 2), "%01%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(UrlEncodeText(text), encoded) << text;
}

TEST(NameValueList, ParseForm) {
  NameValueList list;
  // "b=2=3" gives name b with value 3, the text after the last '='. A bare "c" gives a pair whose
  // name and value are both empty.
  list.ParseForm("a=1&b=2=3&c");
  TextArray names, values;
  list.Names(names);
  list.Values(values);
  EXPECT_EQ(names, (TextArray{"a", "b", ""}));
  EXPECT_EQ(values, (TextArray{"1", "3", ""}));

  NameValueList utf8;
  // With true, the GBK input is converted to UTF-8 before it is split, so Get finds it by the
  // UTF-8 literal.
  utf8.ParseForm(G("名=值"), true);
  EXPECT_EQ(utf8.Get("名"), "值") << "converted to UTF-8";
  NameValueList none;
  none.ParseForm("");
  EXPECT_EQ(none.ToFormText(), "");
}

TEST(NameValueList, JsonObject) {
  NameValueList list;
  list.Add("q", "say \"hi\"");
  EXPECT_EQ(list.ToJsonText(), "{\"q\":\"say \\\"hi\\\"\"}");
  list.Add("n", G("图集"));
  EXPECT_EQ(list.ToJsonText(), "{\"q\":\"say \\\"hi\\\"\",\"n\":\"" + G("图集") + "\"}");

  // A backslash or a line break in a value would break the object.
  NameValueList raw;
  raw.Add("p", "C:\\x\\");
  raw.Add("t", "a\r\nb");
  EXPECT_EQ(raw.ToJsonText(), "{\"p\":\"C:\\\\x\\\\\",\"t\":\"a\\u000D\\u000Ab\"}");
  // 0x5C as the second byte of a double-byte character is no backslash.
  NameValueList wide;
  // 0x95 opens a double-byte character, so the 0x5C after it is part of that character and stays
  // unescaped.
  wide.Add("w", "\x95\x5C");
  EXPECT_EQ(wide.ToJsonText(), "{\"w\":\"\x95\x5C\"}");
}

TEST(NameValueList, EscapeQuotesTrimMarkerReplacePairs) {
  EXPECT_EQ(NameValueList::EscapeQuotes("a\"b\""), "a\\\"b\\\"");
  const std::tuple<std::string, std::string, std::string> trims[] = {
      {",x,", ",", "x"}, {",", ",", ""}, {"x", "", "x"}, {"ab", "abc", "ab"}, {"--x--", "--", "x"}};
  // TrimMarker removes one marker from each end where it appears. An empty marker, or one longer
  // than the text, leaves the text unchanged.
  for (const auto& [text, marker, result] : trims) {
    GbkText t = text;
    EXPECT_EQ(NameValueList::TrimMarker(t, marker), result) << text;
    EXPECT_EQ(t, result) << "the caller's text changes";
  }
  // The pairs apply in order over the whole text: first X→-, then -→+, giving a+b+c.
  EXPECT_EQ(ReplacePairs("aXbXc", {{"X", "-"}, {"-", "+"}}), "a+b+c");
  // With 2 and 1, only the middle X of the three is replaced.
  EXPECT_EQ(ReplacePairs("XaXbX", {{"X", "-"}}, 2, 1), "Xa-bX");
}

}  // namespace
