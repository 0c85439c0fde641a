// .xlsx books: reading another program's layout, and our own round trip.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Reads another program's workbook with an XML book. It checks sheet names and hidden state, and a
// used range starting at (2,2) whose last row and column are one past the end. It also checks
// shared, rich and inline strings, dates judged by their format, a formula with its cached value,
// a merge and a font name.
TEST(Xlsx, ReadsAnotherWritersWorkbook) {
  BookHandle book = xlCreateXMLBookCA();
  ASSERT_TRUE(xlBookLoadA(book, Fixture("other.xlsx").c_str())) << xlBookErrorMessageA(book);
  ASSERT_EQ(xlBookSheetCountA(book), 2);
  EXPECT_EQ(U(xlBookGetSheetNameA(book, 0)), "配置");
  EXPECT_EQ(xlSheetHiddenA(xlBookGetSheetA(book, 1)), SHEETSTATE_HIDDEN);
  EXPECT_EQ(U(xlSheetReadStrA(xlBookGetSheetA(book, 1), 0, 0, nullptr)), "图集");
  SheetHandle s = xlBookGetSheetA(book, 0);
  EXPECT_EQ(xlSheetFirstRowA(s), 2);
  EXPECT_EQ(xlSheetFirstColA(s), 2);
  EXPECT_EQ(xlSheetLastRowA(s), 6);
  EXPECT_EQ(xlSheetLastColA(s), 6);
  EXPECT_EQ(U(xlSheetReadStrA(s, 2, 2, nullptr)), "图集");
  EXPECT_EQ(U(xlSheetReadStrA(s, 2, 3, nullptr)), "粗 text") << "rich runs joined, phonetic run left out";
  EXPECT_EQ(xlSheetReadNumA(s, 2, 4, nullptr), 42);
  EXPECT_TRUE(xlSheetIsDateA(s, 3, 2));
  EXPECT_FALSE(xlSheetIsDateA(s, 3, 3)) << "0.00\"m/s\"";
  EXPECT_TRUE(xlSheetIsDateA(s, 3, 4));
  EXPECT_TRUE(xlSheetReadBoolA(s, 4, 2, nullptr));
  EXPECT_EQ(xlSheetReadErrorA(s, 4, 3), ERRORTYPE_DIV_0);
  EXPECT_EQ(xlSheetCellTypeA(s, 4, 4), CELLTYPE_BLANK);
  EXPECT_EQ(U(xlSheetReadStrA(s, 4, 5, nullptr)), "inline 文本");
  EXPECT_STREQ(xlSheetReadFormulaA(s, 5, 2, nullptr), "E3+1");
  EXPECT_EQ(xlSheetReadNumA(s, 5, 2, nullptr), 43);
  EXPECT_EQ(U(xlSheetReadStrA(s, 5, 3, nullptr)), "图集x");
  int a, b, c, d;
  // (8,3) is the bottom-right corner of the merge over rows 7–8, columns 2–3.
  ASSERT_TRUE(xlSheetGetMergeA(s, 8, 3, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({7, 8, 2, 3}));
  EXPECT_EQ(U(xlFontNameA(xlFormatFontA(xlSheetCellFormatA(s, 3, 2)))), "宋体");
  xlBookReleaseA(book);
}

// Round trips through memory the text that XML must escape (<, &, quotes in a sheet name and a
// cell), the very hidden state, the 1904 date system and a custom date picture.
TEST(Xlsx, RoundTripKeepsCellsAndSheets) {
  BookHandle book = xlCreateXMLBookCA();
  SheetHandle s = xlBookAddSheetA(book, G("表<&>").c_str(), 0);
  SheetHandle h = xlBookAddSheetA(book, "H", 0);
  xlSheetSetHiddenA(h, SHEETSTATE_VERYHIDDEN);
  xlBookSetDate1904A(book, 1);
  FormatHandle date = xlBookAddFormatA(book, 0);
  xlFormatSetNumFormatA(date, xlBookAddCustomNumFormatA(book, G("yyyy年m月").c_str()));
  xlSheetWriteStrA(s, 0, 0, G("中文 \"quoted\" <tag> & more").c_str(), 0);
  xlSheetWriteNumA(s, 1, 0, 42373.25, date);
  xlSheetWriteBoolA(s, 2, 0, 0, 0);
  xlSheetWriteErrorA(s, 3, 0, ERRORTYPE_REF, 0);
  xlSheetWriteBlankA(s, 4, 0, date);
  // The cached 84746.5 is supplied by hand as twice A2's 42373.25.
  xlSheetWriteFormulaNumA(s, 5, 0, "A2*2", 84746.5, 0);
  xlSheetWriteFormulaStrA(s, 6, 0, "A1&\"!\"", "x!", 0);
  // Past the .xls grid in rows and in columns (each sheet a table of its
  // used range within the load's cell budget).
  xlSheetWriteNumA(s, 100000, 5, 1.5, 0);
  // Column 300 is past the 256 columns of an .xls sheet, just as row 100000 above is past its
  // rows.
  xlSheetWriteNumA(h, 2, 300, 2.5, 0);
  xlSheetSetMergeA(s, 7, 8, 0, 1);
  const char* data;
  unsigned size;
  ASSERT_TRUE(xlBookSaveRawA(book, &data, &size)) << xlBookErrorMessageA(book);
  std::string bytes(data, size);
  xlBookReleaseA(book);

  BookHandle back = xlCreateXMLBookCA();
  ASSERT_TRUE(xlBookLoadRawA(back, bytes.data(), size)) << xlBookErrorMessageA(back);
  EXPECT_TRUE(xlBookIsDate1904A(back));
  EXPECT_EQ(U(xlBookGetSheetNameA(back, 0)), "表<&>");
  EXPECT_EQ(xlSheetHiddenA(xlBookGetSheetA(back, 1)), SHEETSTATE_VERYHIDDEN);
  SheetHandle r = xlBookGetSheetA(back, 0);
  EXPECT_EQ(U(xlSheetReadStrA(r, 0, 0, nullptr)), "中文 \"quoted\" <tag> & more");
  EXPECT_EQ(xlSheetReadNumA(r, 1, 0, nullptr), 42373.25);
  EXPECT_TRUE(xlSheetIsDateA(r, 1, 0));
  EXPECT_EQ(xlSheetCellTypeA(r, 2, 0), CELLTYPE_BOOLEAN);
  EXPECT_EQ(xlSheetReadErrorA(r, 3, 0), ERRORTYPE_REF);
  EXPECT_EQ(xlSheetCellTypeA(r, 4, 0), CELLTYPE_BLANK);
  EXPECT_STREQ(xlSheetReadFormulaA(r, 5, 0, nullptr), "A2*2");
  EXPECT_EQ(xlSheetReadNumA(r, 5, 0, nullptr), 84746.5);
  EXPECT_STREQ(xlSheetReadStrA(r, 6, 0, nullptr), "x!");
  EXPECT_EQ(xlSheetReadNumA(r, 100000, 5, nullptr), 1.5);
  EXPECT_EQ(xlSheetReadNumA(xlBookGetSheetA(back, 1), 2, 300, nullptr), 2.5);
  // One merge range was set, and exactly one is read back.
  EXPECT_EQ(xlSheetMergeSizeA(r), 1);
  xlBookReleaseA(back);
}

TEST(Xlsx, BooksKeepToTheirFormatAndRejectJunk) {
  BookHandle xls = xlCreateBookCA();
  // A binary-format book refuses an .xlsx file, and its error text mentions xlsx.
  EXPECT_FALSE(xlBookLoadA(xls, Fixture("other.xlsx").c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(xls)).find("xlsx"), std::string::npos);
  xlBookReleaseA(xls);
  BookHandle book = xlCreateXMLBookCA();
  // Bytes that start with the zip local-file signature but hold no archive must fail, with an
  // error text starting with "damaged file".
  std::string zipNotWorkbook = std::string("PK\x03\x04") + "garbage that is no zip";
  EXPECT_FALSE(xlBookLoadRawA(book, zipNotWorkbook.data(), static_cast<unsigned>(zipNotWorkbook.size())));
  EXPECT_EQ(std::string(xlBookErrorMessageA(book)).rfind("damaged file", 0), 0u);
  std::string bytes = ReadFile(Fixture("other.xlsx"));
  // Copies of a good file cut at 30 bytes, at half and 10 bytes short of the end must each fail to
  // load.
  for (size_t cut : {size_t{30}, bytes.size() / 2, bytes.size() - 10})
    EXPECT_FALSE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(cut))) << cut;
  xlBookReleaseA(book);
}

}  // namespace
