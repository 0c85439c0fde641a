/*
 * Exercises RegexMatcher on GBK text. Each test builds a matcher after COM is set up and runs
 * Execute with a pattern and a text. It then reads matches, groups, byte positions and
 * replacements from the stored results. Match and group indexes start at 1. A failed Execute, a
 * matcher that has not run yet, and indexes out of range all give empty text or zero counts.
 */
#include "core/regex_matcher.h"

#include <gtest/gtest.h>

#include "core/ui_helpers.h"

namespace {

// Both sides are converted to UTF-8, so a failure prints readable characters instead of raw GBK
// bytes.
#define EXPECT_GBK_EQ(actual, expected) EXPECT_EQ(GbkToUtf8(actual), GbkToUtf8(expected))

// The caller initialises COM; the matcher's destruction gives it back.
RegexMatcher MakeMatcher() {
  InitCom();
  return RegexMatcher();
}

TEST(RegexMatcher, FindsTheCharsetOfAPage) {
  RegexMatcher matcher = MakeMatcher();
  const GbkText page = "<html><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; CHARSET=utf-8\">";
  // The lazy .+? stops at the first "charset=", and [^\w]? skips one optional quote. The default
  // case-insensitivity lets "meta" and "charset" match the upper-case "META" and "CHARSET".
  ASSERT_TRUE(matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", page));
  EXPECT_EQ(matcher.MatchCount(), 1);
  // SubMatchText(match, group) takes match 1 and group 1, the captured charset name.
  EXPECT_EQ(matcher.SubMatchText(1, 1), "utf-8");
  EXPECT_EQ(matcher.Pattern(), "<meta.+?charset=[^\\w]?([-\\w]+)");
}

TEST(RegexMatcher, ChineseTextWithGroupsAndPositions) {
  RegexMatcher matcher = MakeMatcher();
  const GbkText text = "图集16G101-1第2页\r\n图集22G101-3第15页";
  // Defaults: case-insensitive, multi-line, global.
  ASSERT_TRUE(matcher.Execute("^图集(\\w+)-(\\d)第(\\d+)页$", text));
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchCount(), 3);
  int position = 0;
  EXPECT_GBK_EQ(matcher.MatchText(2, &position), "图集22G101-3第15页");
  // Positions are zero-based byte offsets into the GBK text. The whole first line plus "\r\n"
  // comes before the second match, so its offset equals that prefix's byte length.
  EXPECT_EQ(position, static_cast<int>(GbkText("图集16G101-1第2页\r\n").size()));
  EXPECT_EQ(matcher.SubMatchText(2, 3, &position), "15");
  // Group 3 of match 2 starts right after "第" on the second line, so its offset is the byte length
  // of everything up to there.
  EXPECT_EQ(position, static_cast<int>(GbkText("图集16G101-1第2页\r\n图集22G101-3第").size()));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "16G101");
  // SubMatchCount always describes the first match.
  EXPECT_EQ(matcher.SubMatchCount(), 3);
  // Replace rewrites each match and keeps the text between matches as it is. Here that is the
  // "\r\n" between "[2]" and "[15]".
  EXPECT_GBK_EQ(matcher.Replace("[$3]"), "[2]\r\n[15]");
  // Out of range: empty values.
  EXPECT_EQ(matcher.MatchText(3, &position), "");
  // A match index past MatchCount gives empty text and sets the position to -2.
  EXPECT_EQ(position, -2);
  EXPECT_EQ(matcher.SubMatchText(1, 9), "");
}

TEST(RegexMatcher, OptionsAndMarkers) {
  RegexMatcher matcher = MakeMatcher();
  struct Case {
    const char* pattern;
    const char* text;
    bool matchCase, multiLine, global, quoteMarker;
    int count;
    const char* replaced;  // Replace("<$&>")
  } cases[] = {
      {"ab", "AB ab", false, true, true, false, 2, "<AB> <ab>"},
      {"ab", "AB ab", true, true, true, false, 1, "AB <ab>"},
      {"ab", "ab ab", false, true, false, false, 1, "<ab> ab"},
      {"^x", "x\nx", false, true, true, false, 2, "<x>\n<x>"},
      {"^x", "x\nx", false, false, true, false, 1, "<x>\nx"},
      {"=#引号(.*?)#引号", "a=\"值\"", false, true, true, true, 1, "a<=\"值\">"},
      {"x*", "ab", false, true, true, false, 3, "<>a<>b<>"},
      {"无", "有", false, true, true, false, 0, "有"},
  };
  // Each row changes one option against the first row. With matchCase set, "AB" no longer matches.
  // With global off, only the first match counts. With multiLine off, ^ matches only at the start
  // of the text. With quoteMarker set, "#引号" in the pattern matches a double quote. "x*" matches
  // the empty string at the three positions of "ab", including the end.
  for (const Case& c : cases) {
    ASSERT_TRUE(matcher.Execute(c.pattern, c.text, c.matchCase, c.multiLine, c.global, c.quoteMarker))
        << c.pattern;
    EXPECT_EQ(matcher.MatchCount(), c.count) << c.pattern;
    // Wrapping $& in angle brackets shows exactly where each match fell. A row with no match
    // returns the text unchanged.
    EXPECT_GBK_EQ(matcher.Replace("<$&>"), c.replaced) << c.pattern;
  }
}

TEST(RegexMatcher, FailuresGiveEmptyValues) {
  RegexMatcher matcher = MakeMatcher();
  EXPECT_EQ(matcher.Pattern(), "");  // no Execute yet
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  // An unbalanced group fails to compile, so Execute returns false and both counts read 0
  // afterwards.
  EXPECT_FALSE(matcher.Execute("(unclosed", "text"));
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  // A copy shares the results.
  ASSERT_TRUE(matcher.Execute("(b)", "abc"));
  RegexMatcher copy(matcher);
  EXPECT_EQ(copy.SubMatchText(1, 1), "b");
}

}  // namespace
