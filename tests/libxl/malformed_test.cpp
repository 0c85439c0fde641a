// Broken and hostile files: the load fails with a message or reads only what
// is really there, never crashes and never trusts a claimed size.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "test_util.h"

namespace {

using B = Biff;

// Writes the bytes to a temporary .xls and loads them from that path; returns "ok" or the error
// message.
std::string LoadError(const std::string& bytes) {
  BookHandle book = xlCreateBookCA();
  std::string path = TempDir() + "/bad.xls";
  std::ofstream(path, std::ios::binary) << bytes;
  std::string message = xlBookLoadA(book, path.c_str()) ? "ok" : xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  return message;
}

// One cell record: row, column, XF 0, then the record's own rest.
std::string Cell(uint16_t id, int row, int col, const std::string& rest) {
  B b;
  b.Rec(id, B::U16(static_cast<unsigned>(row)) + B::U16(static_cast<unsigned>(col)) + B::U16(0) + rest);
  return b.bytes;
}

TEST(Malformed, FilesThatAreNoWorkbooks) {
  BookHandle book = xlCreateBookCA();
  // A path that does not exist gets its own message, not "not an Excel file".
  EXPECT_FALSE(xlBookLoadA(book, (TempDir() + "/missing.xls").c_str()));
  EXPECT_STREQ(xlBookErrorMessageA(book), "file not found");
  xlBookReleaseA(book);
  EXPECT_EQ(LoadError(""), "not an Excel file");
  EXPECT_EQ(LoadError("id,name\n1,abc\n"), "not an Excel file");
  EXPECT_EQ(LoadError("<html><body><table><tr><td>1</td></tr></table></body></html>"), "not an Excel file");
  // Only the eight bytes of a compound file signature: recognised as a compound file, but nothing
  // after it can be read.
  EXPECT_EQ(LoadError(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), "damaged file: can't read the compound file");
  // A compound file without a workbook stream (a document of another program).
  EXPECT_EQ(LoadError(CompoundFile("hello", "WordDocument")), "not an Excel file");
  // A stream that does not start with BOF.
  EXPECT_EQ(LoadError(CompoundFile(std::string(64, 'x'))), "not an Excel file");
}

TEST(Malformed, TruncatedFilesFail) {
  std::string bytes = ReadFile(Fixture("cells.xls"));
  // With more than 4096 bytes, size / 2 is over 2048, so the five cuts below all lie inside the
  // file and increase.
  ASSERT_GT(bytes.size(), 4096u);
  // Cuts inside the 512-byte header, right after it, past it, in the middle and one sector before
  // the end.
  for (size_t cut : {size_t{100}, size_t{512}, size_t{1536}, bytes.size() / 2, bytes.size() - 512}) {
    std::string message = LoadError(bytes.substr(0, cut));
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with "damaged file".
    EXPECT_EQ(message.rfind("damaged file", 0), 0u) << cut << ": " << message;
  }
}

TEST(Malformed, LyingDimensionsAreIgnored) {
  std::string sheet;
  B dims;
  // DIMENSIONS (0x0200) claims rows 0 to 1,000,000 and 256 columns; the cells below lie at (0, 0)
  // and (65535, 3), so the extent read back comes from the cells: last row 65536 and last column
  // 4, each one past.
  dims.Rec(0x0200, B::U32(0) + B::U32(1000000) + B::U16(0) + B::U16(256) + B::U16(0));
  sheet += dims.bytes;
  sheet += Cell(0x0203, 0, 0, B::F64(1));
  sheet += Cell(0x0203, 65535, 3, B::F64(2));
  BookHandle book = xlCreateBookCA();
  std::string bytes = OneSheetWorkbook(sheet);
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(book);
  SheetHandle s = xlBookGetSheetA(book, 0);
  EXPECT_EQ(xlSheetLastRowA(s), 65536);
  EXPECT_EQ(xlSheetLastColA(s), 4);
  EXPECT_EQ(xlSheetReadNumA(s, 65535, 3, nullptr), 2);
  xlBookReleaseA(book);
}

TEST(Malformed, SharedStringCountIsNotTrusted) {
  // Claims two thousand million strings and holds one.
  B sst;
  // SST (0x00FC) with total and unique counts of 0x7FFFFFFF but a single 2-character 8-bit string;
  // the load must read only what the record holds.
  sst.Rec(0x00FC, B::U32(0x7FFFFFFF) + B::U32(0x7FFFFFFF) + B::U16(2) + std::string("\0ok", 3));
  std::string sheet = Cell(0x00FD, 0, 0, B::U32(0));
  BookHandle book = xlCreateBookCA();
  std::string bytes = OneSheetWorkbook(sheet, sst.bytes);
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(book);
  EXPECT_STREQ(xlSheetReadStrA(xlBookGetSheetA(book, 0), 0, 0, nullptr), "ok");
  xlBookReleaseA(book);
  // A cell naming a string the table does not have.
  EXPECT_EQ(LoadError(OneSheetWorkbook(Cell(0x00FD, 0, 0, B::U32(5)), sst.bytes)),
            "damaged file: a cell names a shared string that does not exist");
}

TEST(Malformed, RecordsThatClaimMoreThanTheyHold) {
  // The cases, in order: a record header claiming 0xFFFF bytes with 20 after it; a NUMBER with 2
  // of its 8 value bytes; MERGEDCELLS counting 60000 ranges but holding one 8-byte range; a MULRK
  // of 11 bytes, which no 4-byte head, 6-byte entries and 2-byte tail add up to; a FORMULA whose
  // token length 500 covers 3 token bytes; a LABEL claiming 4000 characters and holding 3; an SST
  // string claiming 900 and holding 2.
  struct Case {
    const char* what;
    std::string sheet;
    std::string globals;
    const char* message;
  } cases[] = {
      {"record length past the stream end", B::U16(0x0203) + B::U16(0xFFFF) + std::string(20, '\0'), "",
       "damaged file: a record runs past the end of the stream"},
      {"short NUMBER", Cell(0x0203, 0, 0, "\x01\x02"), "", "damaged file: bad NUMBER record"},
      {"MERGEDCELLS count", B().Rec(0x00E5, B::U16(60000) + std::string(8, '\0')).bytes, "",
       "damaged file: MERGEDCELLS claims more ranges than it holds"},
      {"MULRK length", B().Rec(0x00BD, B::U16(0) + B::U16(0) + std::string(7, '\0')).bytes, "",
       "damaged file: bad MULRK record"},
      {"FORMULA token length", Cell(0x0006, 0, 0, B::F64(1) + B::U16(0) + B::U32(0) + B::U16(500) + "\x1E\x01\x00"), "",
       "damaged file: formula runs past its record"},
      {"LABEL text length", Cell(0x0204, 0, 0, B::U16(4000) + std::string("\0abc", 4)), "",
       "damaged file: bad LABEL record"},
      {"SST string length", "", B().Rec(0x00FC, B::U32(1) + B::U32(1) + B::U16(900) + std::string("\0ab", 3)).bytes,
       "damaged file: bad shared string table"},
  };
  // Each case loads its own workbook; c.what names the case that fails.
  for (const Case& c : cases) EXPECT_EQ(LoadError(OneSheetWorkbook(c.sheet, c.globals)), c.message) << c.what;
}

TEST(Malformed, SheetOffsetPastTheStream) {
  B globals;
  // BOF type 0x0005 marks the globals; BOUNDSHEET (0x0085) then places sheet S at offset
  // 0x7FFFFFF0, far past the stream, which CompoundFile pads only to 4096 bytes.
  globals.Bof(0x0005);
  globals.Rec(0x0085, B::U32(0x7FFFFFF0) + std::string("\0\0", 2) + std::string("\x01\x00S", 3));
  globals.Eof();
  EXPECT_EQ(LoadError(CompoundFile(globals.bytes)), "damaged file: a sheet lies past the end of the stream");
}

TEST(Malformed, FailedLoadKeepsTheEarlierContent) {
  BookHandle book = xlCreateBookCA();
  // date1904.xls holds one sheet named Dates, which is checked after the failed load.
  ASSERT_TRUE(xlBookLoadA(book, Fixture("date1904.xls").c_str()));
  std::string junk = "not a workbook";
  // The failed load must leave the sheets of the earlier load in place.
  EXPECT_FALSE(xlBookLoadRawA(book, junk.data(), static_cast<unsigned>(junk.size())));
  EXPECT_EQ(xlBookSheetCountA(book), 1);
  EXPECT_STREQ(xlBookGetSheetNameA(book, 0), "Dates");
  xlBookReleaseA(book);
}

}  // namespace

namespace {

// Hand-made records for what xlwt can't write.
TEST(HandMade, CommentsComeFromNoteAndTextObject) {
  using B = Biff;
  std::string sheet;
  B obj;  // common object data: comment object 1, then the end
  // OBJ (0x005D): an ftCmo subrecord (0x15, 18 bytes) of object type 0x19, a comment, with object
  // id 1 and flags 0x4011, then ftEnd (0, 0).
  obj.Rec(0x005D, B::U16(0x15) + B::U16(0x12) + B::U16(0x19) + B::U16(1) + B::U16(0x4011) + std::string(12, '\0') +
                      B::U16(0) + B::U16(0));
  B txo;
  // TXO (0x01B6) announces 4 characters of text and 16 bytes of formatting runs; the CONTINUE
  // after it holds the text, its first byte 1 marking UTF-16.
  txo.Rec(0x01B6, B::U16(0x212) + B::U16(0) + std::string(6, '\0') + B::U16(4) + B::U16(16) + B::U16(0));
  txo.Rec(0x003C, std::string("\x01", 1) + std::string("\x79\x62\xe8\x6c\x20\x00\x78\x00", 8));  // "批注 x" in UTF-16
  B note;
  // NOTE (0x001C) for row 2, column 1 names object id 1, which ties the cell to the text above;
  // its author is the 2-character 8-bit string me.
  note.Rec(0x001C, B::U16(2) + B::U16(1) + B::U16(0) + B::U16(1) + B::U16(2) + std::string("\0me", 3));
  // The NUMBER cell at (2, 1) comes first, then the records of its comment.
  sheet = Cell(0x0203, 2, 1, B::F64(5)) + obj.bytes + txo.bytes + note.bytes;
  BookHandle book = xlCreateBookCA();
  std::string bytes = OneSheetWorkbook(sheet);
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(book);
  EXPECT_EQ(U(xlSheetReadCommentA(xlBookGetSheetA(book, 0), 2, 1)), "批注 x");
  xlBookReleaseA(book);
}

TEST(HandMade, Biff5WorkbookInItsCodePage) {
  using B = Biff;
  std::string gbkName = G("工作表");
  std::string gbkText = G("中文");
  B globals;
  // BOF version 0x0500, type 0x0005: BIFF5 workbook globals.
  globals.Rec(0x0809, B::U16(0x0500) + B::U16(0x0005) + B::U16(0) + B::U16(0));
  // CODEPAGE (0x0042) 936 tells the loader how to read the 8-bit strings that follow.
  globals.Rec(0x0042, B::U16(936));
  // Where the BOUNDSHEET's stream offset will lie: after the current bytes and the record's 4-byte
  // header; it is written as 0 now and patched once the size of the globals is known.
  size_t at = globals.bytes.size() + 4;
  // A BIFF5 sheet name: one length byte, then the bytes, with no flags byte.
  globals.Rec(0x0085, B::U32(0) + std::string("\0\0", 2) + std::string(1, static_cast<char>(gbkName.size())) + gbkName);
  globals.Eof();
  B sheet;
  // Worksheet BOF, type 0x0010.
  sheet.Rec(0x0809, B::U16(0x0500) + B::U16(0x0010) + B::U16(0) + B::U16(0));
  // BIFF5 LABEL: row, column, XF, a 16-bit byte length and the raw code-page bytes.
  sheet.Rec(0x0204, B::U16(0) + B::U16(0) + B::U16(0) + B::U16(static_cast<unsigned>(gbkText.size())) + gbkText);
  // Bit 1 of an RK value marks an integer and bit 0, clear, means no division by 100: (12345 << 2)
  // | 2 = 49382 reads back as 12345.
  sheet.Rec(0x027E, B::U16(1) + B::U16(0) + B::U16(0) + B::U32((12345u << 2) | 2u));  // RK integer
  sheet.Eof();
  // The sheet stream follows the globals directly, so its offset is the size of the globals, EOF
  // included.
  uint32_t offset = static_cast<uint32_t>(globals.bytes.size());
  std::memcpy(&globals.bytes[at], &offset, 4);
  // Book is the stream name a BIFF5 workbook uses, and the loader must find the workbook under it.
  std::string bytes = CompoundFile(globals.bytes + sheet.bytes, "Book");
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(book);
  EXPECT_EQ(xlBookBiffVersionA(book), 0x500);
  EXPECT_EQ(U(xlBookGetSheetNameA(book, 0)), "工作表");
  SheetHandle s = xlBookGetSheetA(book, 0);
  EXPECT_EQ(U(xlSheetReadStrA(s, 0, 0, nullptr)), "中文");
  EXPECT_EQ(xlSheetReadNumA(s, 1, 0, nullptr), 12345);
  xlBookReleaseA(book);
}

// Texts that claim more characters than their records and CONTINUE records
// hold: a formula's cached text, a comment's text.
TEST(Malformed, TextsShorterThanTheirCount) {
  using B = Biff;
  // FORMULA whose result bytes end in 0xFFFF with first byte 0, which marks a string result held
  // in the STRING record after it; its token length 3 matches the 3 token bytes.
  std::string formula = Cell(0x0006, 0, 0,
                             std::string("\0\0\0\0\0\0\xFF\xFF", 8) + B::U16(0) + B::U32(0) + B::U16(3) + std::string("\x1E\x01\x00", 3));
  B sheet;
  sheet.Rec(0x0207, B::U16(100) + std::string("\x01" "a\0b\0", 5));  // 100 characters claimed, 2 there
  // A STRING claiming 100 characters with 2 present must fail the load.
  EXPECT_EQ(LoadError(OneSheetWorkbook(formula + sheet.bytes)), "damaged file: bad STRING record");
  B note;
  // OBJ for comment object 1, here without an ftEnd subrecord.
  note.Rec(0x005D, B::U16(0x15) + B::U16(18) + B::U16(0x19) + B::U16(1) + B::U16(0) + std::string(12, '\0'));
  // TXO claims 500 characters, but the one CONTINUE holds just a single UTF-16 character, x.
  note.Rec(0x01B6, B::U16(0x0212) + B::U16(0) + std::string(6, '\0') + B::U16(500) + B::U16(16) + B::U32(0));
  note.Rec(0x003C, std::string("\x01" "x\0", 3));
  // NOTE at (0, 0) for object 1, author a.
  note.Rec(0x001C, B::U16(0) + B::U16(0) + B::U16(0) + B::U16(1) + B::U16(1) + std::string("\0a", 2));
  BookHandle book = xlCreateBookCA();
  std::string bytes = OneSheetWorkbook(note.bytes);
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(book);
  // Unlike the STRING case, the short comment text loads with what is there.
  EXPECT_STREQ(xlSheetReadCommentA(xlBookGetSheetA(book, 0), 0, 0), "x");
  xlBookReleaseA(book);
}

}  // namespace
