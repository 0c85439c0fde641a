#include "platform/win32/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "建筑图集" in GBK and in UTF-8.
const std::string kGbk = "\xBD\xA8\xD6\xFE\xCD\xBC\xBC\xAF";
const std::string kUtf8 = "\xE5\xBB\xBA\xE7\xAD\x91\xE5\x9B\xBE\xE9\x9B\x86";

TEST(CodePage, RoundTripsBetweenGbkUtf8AndUtf16) {
  EXPECT_EQ(win32::GbkToUtf8(kGbk), kUtf8);
  EXPECT_EQ(win32::Utf8ToGbk(kUtf8), kGbk);
  std::u16string wide = win32::GbkToUtf16(kGbk);
  EXPECT_EQ(wide, u"建筑图集");
  EXPECT_EQ(win32::Utf16ToGbk(wide), kGbk);
  // 0x80 is the euro sign in code page 936.
  EXPECT_EQ(win32::GbkToUtf16("\x80"), u"\u20AC");
}

TEST(CodePage, WindowsCallConventions) {
  // -1: zero-terminated, the count includes the terminator; 0: size query.
  int needed = MultiByteToWideChar(936, 0, kGbk.c_str(), -1, nullptr, 0);
  EXPECT_EQ(needed, 5);
  WCHAR out[8];
  EXPECT_EQ(MultiByteToWideChar(936, 0, kGbk.c_str(), -1, out, 8), 5);
  EXPECT_EQ(std::u16string(out), u"建筑图集");
  EXPECT_EQ(MultiByteToWideChar(936, 0, kGbk.c_str(), -1, out, 3), 0) << "too small a buffer fails";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, out, 8), 2) << "no terminator without -1";
  EXPECT_EQ(MultiByteToWideChar(936, 0, "", 0, out, 8), 0) << "empty input";
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, out, 8), 0) << "unknown code page";
  char bytes[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"建筑", -1, nullptr, 0, nullptr, nullptr), 7);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"建筑", -1, bytes, 16, nullptr, nullptr), 7);
  EXPECT_STREQ(bytes, "\xE5\xBB\xBA\xE7\xAD\x91");
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
  struct Case {
    std::u16string in;
    std::string gbk;
  } cases[] = {
      {u"x\xD800y", "x?y"},  // lone surrogate
      {u"\xDC00", "?"},      // lone low surrogate
      {u"a\xD83D", "a?"},    // high surrogate cut off at the end
  };
  for (const Case& c : cases) {
    BOOL used = FALSE;
    char out[16] = {};
    int n = WideCharToMultiByte(936, 0, c.in.c_str(), -1, out, 16, nullptr, &used);
    EXPECT_EQ(std::string(out, n - 1), c.gbk);
    EXPECT_TRUE(used);
  }
  BOOL used = TRUE;
  char out[8];
  WideCharToMultiByte(936, 0, u"ok", -1, out, 8, nullptr, &used);
  EXPECT_FALSE(used);
}

TEST(CodePage, OutsideGbkTakesTheFourByteFormBothWays) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\u2713", "\x81\x37\xBD\x37"},               // check mark
      {u"\uD55C", "\x83\x36\x84\x33"},               // a Korean syllable
      {u"\u0E01x", "\x81\x32\xCE\x39x"},             // Thai
      {u"a\U0001F600b", "a\x94\x39\xFC\x36\x62"},   // beyond the BMP: one four-byte form
      {u"\u2013\u00E9", "\xA8\x43\xA8\xA6"},        // GBK's own codes stay as they are
      {u"\u20AC", "\x80"},                          // the euro sign of code page 936
      {u"\uE000", "\xAA\xA1"},                     // user-defined area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::Utf16ToGbk(c.text), c.bytes);
    EXPECT_EQ(win32::GbkToUtf16(c.bytes), c.text);
    BOOL used = TRUE;
    char out[32] = {};
    WideCharToMultiByte(936, 0, c.text.c_str(), -1, out, 32, nullptr, &used);
    EXPECT_FALSE(used);
  }
  // File names of every kind survive the round trip through UTF-8.
  for (const char* name : {"drawing\xE2\x80\x93rev2 \xE2\x9C\x93.pdf", "\xED\x95\x9C\xEA\xB5\xAD_\xC3\xA9.pdf"})
    EXPECT_EQ(win32::GbkToUtf8(win32::Utf8ToGbk(name)), name);
}

TEST(CodePage, InvalidInputNeverCrashes) {
  // A byte that starts no valid sequence is one U+FFFD and takes nothing
  // after it with it: the quote behind a broken lead byte stays a quote.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xBD", u"a\uFFFD"},                      // lead byte cut off at the end
      {"\xFF\xFF", u"\uFFFD\uFFFD"},
      {"x\x81'; --", u"x\uFFFD'; --"},
      {"\x81\x7F", u"\uFFFD\x7F"},                // 0x7F is no trail byte
      {"\x81\x30\x81", u"\uFFFD0\uFFFD"},          // four-byte form cut off
      {"\x81\x30\x20\x30", u"\uFFFD0 0"},          // broken four-byte form
      {"\xFE\x39\xFE\x39", u"\uFFFD"},             // well formed, but no character
  };
  for (const Case& c : cases) EXPECT_EQ(win32::GbkToUtf16(c.bytes), c.text) << win32::GbkToUtf8(c.bytes);
  // Broken UTF-8: stray continuation, truncated sequence, overlong form.
  EXPECT_EQ(win32::MultiByteToUtf16("\x80z", CP_UTF8), u"\uFFFDz");
  EXPECT_EQ(win32::MultiByteToUtf16("\xE5\xBB", CP_UTF8), u"\uFFFD");
  EXPECT_EQ(win32::MultiByteToUtf16("\xC0\xAF", CP_UTF8), u"\uFFFD");
  EXPECT_EQ(win32::Utf8ToGbk(""), "");
}

TEST(CodePage, StepsOnlyOverValidSequences) {
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
  } cases[] = {
      {"a\xBD\xA8", {1, 2}},
      {"\x81\x37\xA5\x30'", {4, 1}},
      {"\x81'x", {1, 1, 1}},           // the quote is never a trail byte
      {"\x81\x7F", {1, 1}},
      {"\x80\xFF\xBD", {1, 1, 1}},     // euro, never a lead, cut-off lead
      {"\x81\x30\x81", {1, 1, 1}},     // four-byte form cut off
      {"\x81\x30\x81\x40", {1, 1, 2}},  // not four-byte: the last pair is GBK
      {"\xA1\x5C", {2}},               // a trail byte equal to '\\'
  };
  for (const Case& c : cases) {
    std::vector<size_t> lengths;
    for (size_t i = 0; i < c.text.size(); i += lengths.back()) lengths.push_back(win32::GbkCharLength(c.text, i));
    EXPECT_EQ(lengths, c.lengths) << win32::GbkToUtf8(c.text);
  }
  EXPECT_EQ(win32::GbkFindLast("a\\\x95\x5C", '\\'), 1u) << "the last 0x5C is a trail byte";
  EXPECT_EQ(win32::GbkFindLast("\xFF\\", '\\'), 1u);
  EXPECT_EQ(win32::GbkFindLast("\x95\x5C", '\\'), std::string_view::npos);
}

// What a scan steps over as one character is what the decoder turns into
// one character, for every pair of bytes and the four-byte forms around
// them: a quote after any of them is never swallowed.
TEST(CodePage, SteppingAndDecodingAgree) {
  auto check = [](const std::string& bytes) {
    std::string text = bytes + "'";
    size_t steps = 0;
    for (size_t i = 0; i < text.size(); i += win32::GbkCharLength(text, i)) ++steps;
    std::u16string units = win32::GbkToUtf16(text);
    size_t characters = 0;
    for (size_t i = 0; i < units.size(); ++i)
      if (units[i] < 0xDC00 || units[i] > 0xDFFF) ++characters;
    EXPECT_EQ(characters, steps) << win32::GbkToUtf8(text);
    EXPECT_EQ(units.back(), u'\'');
  };
  for (int b1 = 1; b1 < 256; ++b1)
    for (int b2 = 1; b2 < 256; ++b2) check({static_cast<char>(b1), static_cast<char>(b2)});
  for (int b1 : {0x81, 0x84, 0x90, 0xE3, 0xFE})
    for (int b2 = 0x30; b2 <= 0x39; ++b2)
      for (int b3 : {0x81, 0xA0, 0xFE, 0x27})
        for (int b4 : {0x30, 0x35, 0x39, 0x27})
          check({static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3), static_cast<char>(b4)});
}

}  // namespace
