#include "platform/win32/codepage.h"

#include <gtest/gtest.h>

#include <string>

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
      {u"a\U0001F600b", "a?b"},   // emoji: one '?' for the surrogate pair
      {u"\u0E01x", "?x"},         // Thai has no GBK form
      {u"x\xD800y", "x?y"},       // lone surrogate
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

TEST(CodePage, InvalidInputNeverCrashes) {
  // A cut-off lead byte and bytes that are no GBK at all.
  EXPECT_EQ(win32::GbkToUtf16("a\xBD"), u"a?");
  EXPECT_EQ(win32::GbkToUtf16("\xFF\xFF"), u"??");
  // Broken UTF-8: stray continuation, truncated sequence, overlong form.
  EXPECT_EQ(win32::MultiByteToUtf16("\x80z", CP_UTF8), u"\uFFFDz");
  EXPECT_EQ(win32::MultiByteToUtf16("\xE5\xBB", CP_UTF8), u"\uFFFD");
  EXPECT_EQ(win32::MultiByteToUtf16("\xC0\xAF", CP_UTF8), u"\uFFFD");
  EXPECT_EQ(win32::Utf8ToGbk(""), "");
}

}  // namespace
