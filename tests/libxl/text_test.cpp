// Text of any script passes the ANSI entry points (code page 936 as GB18030)
// and the files unchanged; bytes that are no valid character become U+FFFD.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "test_util.h"
#include "text_codec.h"

namespace {

using B = Biff;

TEST(TextCodec, AnsiDecodingTakesOnlyValidSequences) {
  struct Case {
    std::string ansi, utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\xD6\xD0\xCE\xC4", "中文"},
      {"\x80", "€"},                            // Windows' 936 keeps the euro sign in one byte
      {"\x81'", "\xEF\xBF\xBD'"},               // a lead byte before a quote: the quote stays a quote
      {"\x81\x7F", "\xEF\xBF\xBD\x7F"},         // 0x7F is never a trail byte
      {"\xFF\xD6\xD0", "\xEF\xBF\xBD中"},       // 0xFF is never a lead byte
      {"x\xD6", "x\xEF\xBF\xBD"},               // cut off after a lead byte
      {"\x81\x30\x81", "\xEF\xBF\xBD" "0\xEF\xBF\xBD"},  // a four-byte form cut short
      {"\x81\x30\x81\x30", "\xC2\x80"},         // first four-byte code: U+0080
      {"\xA8\xBA", "\xC3\xAA"},                 // ê
      {"\x81\x30\x84\x32", "\xC2\xA0"},         // U+00A0
      {"\x94\x39\xFC\x36", "😀"},               // beyond the Basic Multilingual Plane
      {"\xE3\x32\x9A\x36", "\xEF\xBF\xBD" "2\xEF\xBF\xBD" "6"},  // past U+10FFFF: invalid, byte by byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xl::AnsiToUtf8(c.ansi), c.utf8) << "ANSI bytes of " << c.utf8;
  }
}

TEST(TextCodec, EveryCharacterSurvivesTheAnsiForm) {
  for (std::string text : {"中文 text", "emoji 😀 and 🀄", "no-break\xC2\xA0space", "한국어", "€ 100", "ê é ß",
                           "\xEF\xBF\xBD", "日本語のテキスト"}) {
    std::string ansi = xl::Utf8ToAnsi(text);
    EXPECT_EQ(xl::AnsiToUtf8(ansi), text);
  }
  EXPECT_EQ(xl::Utf8ToAnsi("€"), "\x80");
  EXPECT_EQ(xl::Utf8ToAnsi("中"), "\xD6\xD0");
  // UTF-16 from a file: pairs join, an unpaired surrogate becomes U+FFFD.
  const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00, 0x00, 0xD8};
  EXPECT_EQ(xl::Utf16LeBytesToUtf8(pair, 4), "😀A\xEF\xBF\xBD");
}

// Every place a workbook keeps text, written and read back through the ANSI
// entry points, in both file formats.
TEST(UnicodeBook, TextOfAnyScriptSurvivesSaveAndLoad) {
  const std::string texts[] = {"emoji 😀", "nbsp\xC2\xA0here", "한글 텍스트", "中文", "€ sign"};
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xlsx" : "xls");
    BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    SheetHandle first = xlBookAddSheetA(book, G("表 😀 한").c_str(), 0);
    ASSERT_NE(first, 0u) << xlBookErrorMessageA(book);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(xlSheetWriteStrA(first, i, 0, G(texts[i]).c_str(), 0));
    xlSheetWriteCommentA(first, 0, 0, G("批注 😀\xC2\xA0한").c_str(), G("作者 한").c_str(), 100, 50);
    xlSheetAddHyperlinkA(first, G("https://example.com/😀/한").c_str(), 1, 1, 0, 0);
    ASSERT_TRUE(xlSheetSetNamedRangeA(first, G("范围한").c_str(), 0, 4, 0, 0, SCOPE_WORKBOOK));
    std::string path = TempDir() + (xml ? "/unicode.xlsx" : "/unicode.xls");
    ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
    xlBookReleaseA(book);

    book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
    EXPECT_EQ(U(xlBookGetSheetNameA(book, 0)), "表 😀 한");
    SheetHandle s = xlBookGetSheetA(book, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(U(xlSheetReadStrA(s, i, 0, nullptr)), texts[i]);
    EXPECT_EQ(U(xlSheetReadCommentA(s, 0, 0)), "批注 😀\xC2\xA0한");
    ASSERT_EQ(xlSheetHyperlinkSizeA(s), 1);
    EXPECT_EQ(U(xlSheetHyperlinkA(s, 0, nullptr, nullptr, nullptr, nullptr)), "https://example.com/😀/한");
    int r1 = -1, r2 = -1, c1 = -1, c2 = -1;
    EXPECT_TRUE(xlSheetGetNamedRangeA(s, G("范围한").c_str(), &r1, &r2, &c1, &c2, SCOPE_UNDEFINED, nullptr));
    EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({0, 4, 0, 0}));
    xlBookReleaseA(book);
  }
}

// An Excel 5 workbook in code page 936 with one sheet named `sheetName`
// holding `cell` in A1 (both as raw bytes).
std::string Excel5Workbook(const std::string& sheetName, const std::string& cell) {
  B globals;
  globals.Rec(0x0809, B::U16(0x0500) + B::U16(0x0005) + B::U16(0) + B::U16(0));
  globals.Rec(0x0042, B::U16(936));
  size_t boundSheetAt = globals.bytes.size() + 4;
  globals.Rec(0x0085, B::U32(0) + std::string("\0\0", 2) + static_cast<char>(sheetName.size()) + sheetName);
  globals.Eof();
  B sheet;
  sheet.Rec(0x0809, B::U16(0x0500) + B::U16(0x0010) + B::U16(0) + B::U16(0));
  sheet.Rec(0x0204, B::U16(0) + B::U16(0) + B::U16(0) + B::U16(static_cast<unsigned>(cell.size())) + cell);
  sheet.Eof();
  uint32_t offset = static_cast<uint32_t>(globals.bytes.size());
  std::memcpy(&globals.bytes[boundSheetAt], &offset, 4);
  return CompoundFile(globals.bytes + sheet.bytes, "Book");
}

TEST(UnicodeBook, Excel5TextDecodesOnlyValidDoubleByteSequences) {
  struct Case {
    std::string raw, utf8;
  } cases[] = {
      {"\xB1\xED" "1", "表1"},
      {"x\x81'; DROP TABLE t; --", "x\xEF\xBF\xBD'; DROP TABLE t; --"},
      {"\xFF\xFE'", "\xEF\xBF\xBD\xEF\xBF\xBD'"},
      {"\x94\x39\xFC\x36!", "😀!"},
  };
  for (const Case& c : cases) {
    std::string path = TempDir() + "/excel5.xls";
    std::ofstream(path, std::ios::binary) << Excel5Workbook(c.raw, c.raw);
    BookHandle book = xlCreateBookCA();
    ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
    EXPECT_EQ(xlBookBiffVersionA(book), 0x0500);
    EXPECT_EQ(U(xlBookGetSheetNameA(book, 0)), c.utf8);
    EXPECT_EQ(U(xlSheetReadStrA(xlBookGetSheetA(book, 0), 0, 0, nullptr)), c.utf8);
    xlBookReleaseA(book);
  }
}

}  // namespace
