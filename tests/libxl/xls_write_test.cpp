// Saving .xls workbooks and loading them back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_util.h"

namespace {

// Writes every kind of content, saves, loads into a new book.
TEST(XlsWrite, RoundTripKeepsCellsFormatsAndSheets) {
  // Builds two sheets and three formats: a built-in date, a custom unit picture, and a styled
  // font, alignment, border and wrap. It writes one cell of each kind, saves to a temp file and
  // releases the book, so every later check runs against a separate book loaded only from that
  // file.
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, G("数据表").c_str(), 0);
  SheetHandle hidden = xlBookAddSheetA(book, "Hidden", 0);
  xlSheetWriteStrA(hidden, 0, 0, "x", 0);
  xlSheetSetHiddenA(hidden, SHEETSTATE_HIDDEN);
  FormatHandle date = xlBookAddFormatA(book, 0);
  // 14 is a built-in number format that the reader counts as a date, so no custom format is added
  // for it.
  xlFormatSetNumFormatA(date, 14);
  FormatHandle unit = xlBookAddFormatA(book, 0);
  // AddCustomNumFormat returns the new format's id, which SetNumFormat then takes. After reload,
  // the id stored in the cell's format must lead back to the same picture text.
  xlFormatSetNumFormatA(unit, xlBookAddCustomNumFormatA(book, G("0.00\"米\"").c_str()));
  FontHandle font = xlBookAddFontA(book, 0);
  xlFontSetNameA(font, G("黑体").c_str());
  xlFontSetBoldA(font, 1);
  xlFontSetSizeA(font, 16);
  FormatHandle styled = xlBookAddFormatA(book, 0);
  xlFormatSetFontA(styled, font);
  xlFormatSetAlignHA(styled, 2);
  xlFormatSetBorderA(styled, 1);
  xlFormatSetWrapA(styled, 1);
  xlSheetWriteNumA(s, 0, 0, 42, 0);
  xlSheetWriteNumA(s, 1, 0, 43835, date);
  xlSheetWriteNumA(s, 2, 0, 12.5, unit);
  xlSheetWriteStrA(s, 3, 0, G("中文 text").c_str(), styled);
  xlSheetWriteStrA(s, 3, 1, G("中文 text").c_str(), 0);  // the same shared string
  // An empty string is still written as a string cell, and after reload it must read as STRING,
  // not BLANK or EMPTY.
  xlSheetWriteStrA(s, 3, 2, "", 0);
  xlSheetWriteBoolA(s, 4, 0, 1, 0);
  xlSheetWriteErrorA(s, 5, 0, ERRORTYPE_NA, 0);
  xlSheetWriteBlankA(s, 6, 0, styled);
  // The cached result is supplied by hand rather than computed: (42 + 43835) * 2 = 87754, matching
  // SUM(A1:A2)*2.
  xlSheetWriteFormulaNumA(s, 7, 0, "SUM(A1:A2)*2", 87754, 0);
  xlSheetWriteFormulaStrA(s, 8, 0, "\"a\"&\"b\"", "ab", 0);
  xlSheetWriteFormulaBoolA(s, 9, 0, "A1>1", 1, 0);
  // One far cell stretches the used range: row 300 and column 200 make last row 301 and last
  // column 201 after reload.
  xlSheetWriteNumA(s, 300, 200, -0.25, 0);
  xlSheetSetMergeA(s, 10, 11, 0, 3);
  // Row 12 gets height 30 with format 0 and last argument 0. Column 1 alone, with first and last
  // both 1, gets width 20 and format 0, and its last argument 1 reads back as hidden.
  xlSheetSetRowA(s, 12, 30, 0, 0);
  xlSheetSetColA(s, 1, 1, 20, 0, 1);
  xlBookSetActiveSheetA(book, 0);

  std::string path = TempDir() + "/roundtrip.xls";
  // The book is released right after saving, so the checks depend only on what reached the file.
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);

  BookHandle back = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(back, path.c_str())) << xlBookErrorMessageA(back);
  ASSERT_EQ(xlBookSheetCountA(back), 2);
  EXPECT_EQ(U(xlBookGetSheetNameA(back, 0)), "数据表");
  EXPECT_EQ(xlSheetHiddenA(xlBookGetSheetA(back, 1)), SHEETSTATE_HIDDEN);
  SheetHandle r = xlBookGetSheetA(back, 0);
  EXPECT_EQ(xlSheetReadNumA(r, 0, 0, nullptr), 42);
  EXPECT_EQ(xlSheetReadNumA(r, 1, 0, nullptr), 43835);
  EXPECT_TRUE(xlSheetIsDateA(r, 1, 0));
  EXPECT_FALSE(xlSheetIsDateA(r, 2, 0));
  EXPECT_EQ(U(xlBookCustomNumFormatA(back, xlFormatNumFormatA(xlSheetCellFormatA(r, 2, 0)))), "0.00\"米\"");
  EXPECT_EQ(U(xlSheetReadStrA(r, 3, 0, nullptr)), "中文 text");
  EXPECT_EQ(U(xlSheetReadStrA(r, 3, 1, nullptr)), "中文 text");
  EXPECT_EQ(xlSheetCellTypeA(r, 3, 2), CELLTYPE_STRING);
  FormatHandle f = xlSheetCellFormatA(r, 3, 0);
  EXPECT_EQ(U(xlFontNameA(xlFormatFontA(f))), "黑体");
  EXPECT_TRUE(xlFontBoldA(xlFormatFontA(f)));
  EXPECT_EQ(xlFontSizeA(xlFormatFontA(f)), 16);
  EXPECT_EQ(xlFormatAlignHA(f), 2);
  // Only the top side is checked after SetBorder.
  EXPECT_EQ(xlFormatBorderTopA(f), 1);
  EXPECT_TRUE(xlFormatWrapA(f));
  EXPECT_TRUE(xlSheetReadBoolA(r, 4, 0, nullptr));
  EXPECT_EQ(xlSheetReadErrorA(r, 5, 0), ERRORTYPE_NA);
  EXPECT_EQ(xlSheetCellTypeA(r, 6, 0), CELLTYPE_BLANK);
  EXPECT_STREQ(xlSheetReadFormulaA(r, 7, 0, nullptr), "SUM(A1:A2)*2");
  EXPECT_EQ(xlSheetReadNumA(r, 7, 0, nullptr), 87754);
  EXPECT_STREQ(xlSheetReadFormulaA(r, 8, 0, nullptr), "\"a\"&\"b\"");
  EXPECT_STREQ(xlSheetReadStrA(r, 8, 0, nullptr), "ab");
  EXPECT_TRUE(xlSheetReadBoolA(r, 9, 0, nullptr));
  EXPECT_EQ(xlSheetReadNumA(r, 300, 200, nullptr), -0.25);
  EXPECT_EQ(xlSheetLastRowA(r), 301);
  EXPECT_EQ(xlSheetLastColA(r), 201);
  int a, b, c, d;
  // (11,3) is the bottom-right corner of the merge over rows 10–11, columns 0–3.
  ASSERT_TRUE(xlSheetGetMergeA(r, 11, 3, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({10, 11, 0, 3}));
  EXPECT_EQ(xlSheetRowHeightA(r, 12), 30);
  EXPECT_EQ(xlSheetColWidthA(r, 1), 20);
  EXPECT_TRUE(xlSheetColHiddenA(r, 1));
  xlBookReleaseA(back);
}

// Sets page, print and view options on one sheet, saves to memory and loads into a second book.
// Each option is checked there, plus vertical centering, which was never set and must stay false.
TEST(XlsWrite, PageAndViewSettingsSurviveTheFile) {
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  xlSheetWriteNumA(s, 0, 0, 1, 0);
  // Header and footer codes such as &C and &P must come back unchanged, each with its own margin.
  xlSheetSetHeaderA(s, G("&C页眉").c_str(), 0.4);
  xlSheetSetFooterA(s, "&P", 0.35);
  xlSheetSetMarginLeftA(s, 1.1);
  xlSheetSetMarginBottomA(s, 0.9);
  xlSheetSetHCenterA(s, 1);
  xlSheetSetLandscapeA(s, 1);
  xlSheetSetPaperA(s, 9);
  // Fit to 1 page wide and 3 pages tall, read back as the (w, h) pair.
  xlSheetSetPrintFitA(s, 1, 3);
  xlSheetSetPrintGridlinesA(s, 1);
  xlSheetSetDisplayGridlinesA(s, 0);
  xlSheetSetZoomA(s, 150);
  xlSheetSetTopLeftViewA(s, 20, 2);
  // Page breaks are read back by index; index 0 is the only break set in each direction.
  xlSheetSetHorPageBreakA(s, 40, 1);
  xlSheetSetVerPageBreakA(s, 5, 1);
  xlSheetSetProtectA(s, 1);
  xlSheetSetGroupSummaryBelowA(s, 0);
  const char* data;
  unsigned size;
  // The saved buffer is read while book is still alive; book is released only at the end, after
  // back has loaded it.
  ASSERT_TRUE(xlBookSaveRawA(book, &data, &size));
  BookHandle back = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadRawA(back, data, size)) << xlBookErrorMessageA(back);
  SheetHandle r = xlBookGetSheetA(back, 0);
  EXPECT_EQ(U(xlSheetHeaderA(r)), "&C页眉");
  EXPECT_EQ(xlSheetHeaderMarginA(r), 0.4);
  EXPECT_STREQ(xlSheetFooterA(r), "&P");
  EXPECT_EQ(xlSheetFooterMarginA(r), 0.35);
  EXPECT_EQ(xlSheetMarginLeftA(r), 1.1);
  EXPECT_EQ(xlSheetMarginBottomA(r), 0.9);
  EXPECT_TRUE(xlSheetHCenterA(r));
  EXPECT_FALSE(xlSheetVCenterA(r));
  EXPECT_TRUE(xlSheetLandscapeA(r));
  EXPECT_EQ(xlSheetPaperA(r), 9);
  int w = 0, h = 0, row = 0, col = 0;
  EXPECT_TRUE(xlSheetGetPrintFitA(r, &w, &h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1, 3));
  EXPECT_TRUE(xlSheetPrintGridlinesA(r));
  EXPECT_FALSE(xlSheetDisplayGridlinesA(r));
  EXPECT_EQ(xlSheetZoomA(r), 150);
  xlSheetGetTopLeftViewA(r, &row, &col);
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(20, 2));
  EXPECT_EQ(xlSheetGetHorPageBreakA(r, 0), 40);
  EXPECT_EQ(xlSheetGetVerPageBreakA(r, 0), 5);
  EXPECT_TRUE(xlSheetProtectA(r));
  EXPECT_FALSE(xlSheetGroupSummaryBelowA(r));
  xlBookReleaseA(book);
  xlBookReleaseA(back);
}

// Writes 3000 strings, saves to memory and checks every row after reload. Rows where i % 3 == 0
// are ASCII only, such as row 3, "ascii only 3yyy"; the rest mix Chinese and Latin text.
TEST(XlsWrite, RawSaveOfManyLongStringsLoadsBack) {
  // Enough text to split the shared-string table inside strings.
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    // Non-ASCII rows carry i % 50 'x' characters and ASCII rows i % 200 'y', so string lengths
    // vary widely across the table.
    std::string t = G("第") + std::to_string(i) + G("行：") + std::string(static_cast<size_t>(i % 50), 'x') + G("混凝土");
    if (i % 3 == 0) t = "ascii only " + std::to_string(i) + std::string(static_cast<size_t>(i % 200), 'y');
    texts.push_back(t);
    xlSheetWriteStrA(s, i, 0, t.c_str(), 0);
  }
  const char* data = nullptr;
  unsigned size = 0;
  ASSERT_TRUE(xlBookSaveRawA(book, &data, &size));
  // The buffer is copied right after saving, so the load reads from a string this test owns.
  std::string bytes(data, size);
  BookHandle back = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadRawA(back, bytes.data(), static_cast<unsigned>(bytes.size()))) << xlBookErrorMessageA(back);
  SheetHandle r = xlBookGetSheetA(back, 0);
  // Both sides pass through U, so the stored text and the book's answer are compared in the same
  // form.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(U(xlSheetReadStrA(r, i, 0, nullptr)), U(texts[i])) << i;
  xlBookReleaseA(book);
  xlBookReleaseA(back);
}

TEST(XlsWrite, PathsAreGbkWithEitherSeparator) {
  BookHandle book = xlCreateBookCA();
  xlSheetWriteNumA(xlBookAddSheetA(book, "S", 0), 0, 0, 7, 0);
  // The path is built with G and then every '/' is replaced by '\', so saving must accept both
  // that text and backslash separators.
  std::string gbkPath = TempDir() + G("/图集 配置.xls");
  for (char& c : gbkPath)
    if (c == '/') c = '\\';
  ASSERT_TRUE(xlBookSaveA(book, gbkPath.c_str())) << xlBookErrorMessageA(book);
  // The file is then read back under a plain UTF-8 literal name with forward slashes; a non-empty
  // read shows it was created under that name.
  EXPECT_FALSE(ReadFile(TempDir() + "/图集 配置.xls").empty()) << "the file carries its UTF-8 name";
  BookHandle back = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(back, gbkPath.c_str())) << xlBookErrorMessageA(back);
  EXPECT_EQ(xlSheetReadNumA(xlBookGetSheetA(back, 0), 0, 0, nullptr), 7);
  xlBookReleaseA(book);
  xlBookReleaseA(back);
}

TEST(XlsWrite, CellsBeyondTheXlsGridFailTheSave) {
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  // The write itself is accepted. Only saving rejects row 70000, which is past the 65536 rows of
  // an .xls sheet, and its error text names the "xls grid".
  xlSheetWriteNumA(s, 70000, 0, 1, 0);
  const char* data;
  unsigned size;
  EXPECT_FALSE(xlBookSaveRawA(book, &data, &size));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("xls grid"), std::string::npos);
  xlBookReleaseA(book);
}

// Loads the fixture, saves it and reloads the copy. Each sheet is compared on name, hidden state
// and last row. Each cell from the first used row and column 0, up to but not including the last
// row and column, is compared on type and date flag, and also on value when it is a string or
// number.
TEST(XlsWrite, FixtureSurvivesLoadSaveLoad) {
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, Fixture("cells.xls").c_str()));
  std::string path = TempDir() + "/cells-again.xls";
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  BookHandle back = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(back, path.c_str())) << xlBookErrorMessageA(back);
  ASSERT_EQ(xlBookSheetCountA(back), xlBookSheetCountA(book));
  for (int i = 0; i < xlBookSheetCountA(book); ++i) {
    SheetHandle a = xlBookGetSheetA(book, i), b = xlBookGetSheetA(back, i);
    EXPECT_STREQ(xlBookGetSheetNameA(book, i), xlBookGetSheetNameA(back, i));
    EXPECT_EQ(xlSheetHiddenA(a), xlSheetHiddenA(b));
    ASSERT_EQ(xlSheetLastRowA(a), xlSheetLastRowA(b));
    for (int r = xlSheetFirstRowA(a); r < xlSheetLastRowA(a); ++r)
      for (int c = 0; c < xlSheetLastColA(a); ++c) {
        ASSERT_EQ(xlSheetCellTypeA(a, r, c), xlSheetCellTypeA(b, r, c)) << i << ":" << r << "," << c;
        ASSERT_EQ(xlSheetIsDateA(a, r, c), xlSheetIsDateA(b, r, c)) << i << ":" << r << "," << c;
        if (xlSheetCellTypeA(a, r, c) == CELLTYPE_STRING) {
          ASSERT_STREQ(xlSheetReadStrA(a, r, c, nullptr), xlSheetReadStrA(b, r, c, nullptr));
        } else if (xlSheetCellTypeA(a, r, c) == CELLTYPE_NUMBER) {
          ASSERT_EQ(xlSheetReadNumA(a, r, c, nullptr), xlSheetReadNumA(b, r, c, nullptr));
        }
      }
  }
  xlBookReleaseA(book);
  xlBookReleaseA(back);
}

// LibreOffice, when installed, must open what we write.
TEST(XlsWrite, OfficeSuiteOpensTheFile) {
  // The test is skipped unless the shell finds the soffice command.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  xlSheetWriteStrA(s, 0, 0, "hello", 0);
  xlSheetWriteNumA(s, 0, 1, 3, 0);
  std::string dir = TempDir();
  std::string path = dir + "/office.xls";
  ASSERT_TRUE(xlBookSaveA(book, path.c_str()));
  xlBookReleaseA(book);
  // Converts the saved file to CSV in the temp directory; the output's first seven characters must
  // be the first row as "hello,3".
  std::string cmd = "cd " + dir + " && soffice --headless --convert-to csv office.xls >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "/office.csv").substr(0, 7), "hello,3");
}

}  // namespace
