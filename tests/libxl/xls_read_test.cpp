// Reading .xls workbooks made by another writer (xlwt, see scripts/make_xls_fixtures.py).
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Fixture that loads cells.xls into a fresh CA book before each test. A failed load stops the test
// and prints the book's error text, and the destructor releases the book whether or not loading
// worked.
struct CellsBook : ::testing::Test {
  BookHandle book = xlCreateBookCA();
  void SetUp() override { ASSERT_TRUE(xlBookLoadA(book, Fixture("cells.xls").c_str())) << xlBookErrorMessageA(book); }
  ~CellsBook() override { xlBookReleaseA(book); }
  // Finds a sheet by comparing each sheet name, after U, with the UTF-8 text given. It returns 0
  // when no name matches, so callers assert on the handle before using it.
  SheetHandle Sheet(const char* utf8Name) {
    for (int i = 0; i < xlBookSheetCountA(book); ++i)
      if (U(xlBookGetSheetNameA(book, i)) == utf8Name) return xlBookGetSheetA(book, i);
    return 0;
  }
};

TEST_F(CellsBook, SheetNamesAndVisibility) {
  ASSERT_EQ(xlBookSheetCountA(book), 6);
  std::vector<std::string> names;
  std::vector<int> states;
  for (int i = 0; i < 6; ++i) {
    names.push_back(U(xlBookGetSheetNameA(book, i)));
    states.push_back(xlSheetHiddenA(xlBookGetSheetA(book, i)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"数据", "Sheet1", "隐藏", "公式", "长文本", "很隐藏"}));
  // Two sheets of the fixture have non-zero hidden states, one at 1 and one at 2; the rest are
  // visible (0).
  EXPECT_EQ(states, (std::vector<int>{0, 0, 1, 0, 0, 2}));
  // 0x600 is the BIFF8 version word.
  EXPECT_EQ(xlBookBiffVersionA(book), 0x600);
}

TEST_F(CellsBook, EveryCellTypeWithItsValue) {
  SheetHandle s = Sheet("数据");
  ASSERT_NE(s, 0u);
  EXPECT_EQ(xlSheetReadNumA(s, 0, 0, nullptr), 42);
  EXPECT_EQ(xlSheetReadNumA(s, 1, 0, nullptr), 0.1);
  EXPECT_EQ(xlSheetReadNumA(s, 2, 0, nullptr), 1.0 / 3.0);
  EXPECT_EQ(xlSheetCellTypeA(s, 3, 0), CELLTYPE_NUMBER);
  // 43835 is a plain number; only its cell format makes it a date. The formula sheet's
  // DATE(2020,1,5) row is the same day, and the 1904 book stores that day as 42373, which is 1462
  // less.
  EXPECT_EQ(xlSheetReadNumA(s, 3, 0, nullptr), 43835);
  EXPECT_EQ(xlSheetCellTypeA(s, 4, 0), CELLTYPE_BOOLEAN);
  EXPECT_TRUE(xlSheetReadBoolA(s, 4, 0, nullptr));
  EXPECT_FALSE(xlSheetReadBoolA(s, 5, 0, nullptr));
  EXPECT_EQ(xlSheetCellTypeA(s, 6, 0), CELLTYPE_ERROR);
  EXPECT_EQ(xlSheetReadErrorA(s, 6, 0), ERRORTYPE_DIV_0);
  EXPECT_EQ(xlSheetReadErrorA(s, 14, 0), ERRORTYPE_NA);
  EXPECT_EQ(xlSheetCellTypeA(s, 7, 0), CELLTYPE_BLANK);
  // A blank cell has no value but keeps its format. Here the format carries fill pattern 1, which
  // sets it apart from the empty row 15.
  EXPECT_EQ(xlFormatFillPatternA(xlSheetCellFormatA(s, 7, 0)), 1);
  EXPECT_EQ(U(xlSheetReadStrA(s, 8, 0, nullptr)), "中文文本");
  EXPECT_EQ(xlSheetReadNumA(s, 9, 0, nullptr), 12.5);
  EXPECT_EQ(xlSheetReadNumA(s, 12, 0, nullptr), -1.5);
  EXPECT_EQ(xlSheetReadNumA(s, 13, 0, nullptr), 1234567);
  EXPECT_EQ(U(xlSheetReadStrA(s, 0, 1, nullptr)), "名称");
  EXPECT_EQ(U(xlSheetReadStrA(s, 0, 2, nullptr)), "Latin é 한 text") << "a character outside GBK passes in its four-byte form";
  EXPECT_EQ(xlSheetCellTypeA(s, 15, 0), CELLTYPE_EMPTY);
  int a, b, c, d;
  // A merge is found from any cell inside it: (17,1) lies in rows 16–17, columns 0–2. The outputs
  // come back as first row, last row, first column, last column.
  ASSERT_TRUE(xlSheetGetMergeA(s, 17, 1, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({16, 17, 0, 2}));
}

TEST_F(CellsBook, DatesAreKnownByTheirFormat) {
  SheetHandle s = Sheet("数据");
  EXPECT_TRUE(xlSheetIsDateA(s, 3, 0));
  EXPECT_TRUE(xlSheetIsDateA(s, 10, 0));
  EXPECT_TRUE(xlSheetIsDateA(s, 11, 0)) << "Chinese date picture";
  EXPECT_FALSE(xlSheetIsDateA(s, 9, 0)) << "0.00\"m/s\" is a unit, not a date";
  EXPECT_FALSE(xlSheetIsDateA(s, 0, 0));
  EXPECT_NEAR(xlSheetReadNumA(s, 10, 0, nullptr), 43835.5208333333, 1e-9);
  // The unit picture is a custom number format, so the cell format's id is looked up in the book's
  // custom table and returns the text as written.
  EXPECT_STREQ(xlBookCustomNumFormatA(book, xlFormatNumFormatA(xlSheetCellFormatA(s, 9, 0))), "0.00\"m/s\"");
}

TEST_F(CellsBook, UsedRangeStartsAtTheFirstCell) {
  SheetHandle s = Sheet("Sheet1");
  // First row and column name the first used cell (3,2), while last row and column are one past
  // the end: used rows 3–7 give 8, and columns 2–4 give 5.
  EXPECT_EQ(xlSheetFirstRowA(s), 3);
  EXPECT_EQ(xlSheetFirstColA(s), 2);
  EXPECT_EQ(xlSheetLastRowA(s), 8);
  EXPECT_EQ(xlSheetLastColA(s), 5);
  EXPECT_STREQ(xlSheetReadStrA(s, 3, 2, nullptr), "r3c2");
}

TEST_F(CellsBook, FormulasKeepTextAndCachedValue) {
  SheetHandle s = Sheet("公式");
  struct {
    int row;
    int type;
    const char* formula;
  } cases[] = {
      {0, CELLTYPE_NUMBER, "A1+1"}, {1, CELLTYPE_NUMBER, "SUM(A1:A2)"}, {2, CELLTYPE_STRING, "\"ab\"&\"中文\""},
      {3, CELLTYPE_BOOLEAN, "A1>A2"}, {4, CELLTYPE_ERROR, "A1/0"}, {5, CELLTYPE_NUMBER, "DATE(2020,1,5)"},
  };
  // Each formula cell reports the type of its cached result, and its formula text comes back
  // without a leading '='.
  for (auto& c : cases) {
    EXPECT_TRUE(xlSheetIsFormulaA(s, c.row, 1)) << c.row;
    EXPECT_EQ(xlSheetCellTypeA(s, c.row, 1), c.type) << c.row;
    EXPECT_EQ(U(xlSheetReadFormulaA(s, c.row, 1, nullptr)), c.formula);
  }
  // The cached results fix the inputs: A1+1 = 43 gives A1 = 42, so SUM(A1:A2) = 50 means A2 = 8.
  EXPECT_EQ(xlSheetReadNumA(s, 0, 1, nullptr), 43);
  EXPECT_EQ(xlSheetReadNumA(s, 1, 1, nullptr), 50);
  EXPECT_EQ(U(xlSheetReadStrA(s, 2, 1, nullptr)), "ab中文");
  EXPECT_TRUE(xlSheetReadBoolA(s, 3, 1, nullptr));
  EXPECT_EQ(xlSheetReadErrorA(s, 4, 1), ERRORTYPE_DIV_0);
  EXPECT_TRUE(xlSheetIsDateA(s, 5, 1));
}

TEST_F(CellsBook, SharedStringsSplitAcrossContinueRecords) {
  SheetHandle s = Sheet("长文本");
  // Last row 1500 means rows 0–1499 each hold one string, enough to spread the shared-string table
  // over several records.
  ASSERT_EQ(xlSheetLastRowA(s), 1500);
  // The same texts the fixture script made.
  const char* words[] = {"图集", "建筑", "alpha", "标准", "β-测试", "section", "混凝土结构"};
  for (int i = 0; i < 1500; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d:", i);
    std::string want = head;
    // Each row is "%05d:" followed by i % 7 + 3 words joined by '-', starting at words[i % 7]. For
    // example, row 8 gives "00008:建筑-alpha-标准-β-测试".
    for (int k = 0; k < i % 7 + 3; ++k) want += (k ? "-" : "") + std::string(words[(i + k) % 7]);
    ASSERT_EQ(U(xlSheetReadStrA(s, i, 0, nullptr)), want) << "row " << i;
  }
}

TEST(XlsRead, Date1904Workbook) {
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, Fixture("date1904.xls").c_str()));
  EXPECT_TRUE(xlBookIsDate1904A(book));
  SheetHandle s = xlBookGetSheetA(book, 0);
  // DateUnpack applies the book's 1904 system, so 42373 comes out as 2020-01-05; the four trailing
  // nulls leave the time parts unrequested.
  EXPECT_EQ(xlSheetReadNumA(s, 0, 0, nullptr), 42373);
  int y, m, d;
  ASSERT_TRUE(xlBookDateUnpackA(book, xlSheetReadNumA(s, 0, 0, nullptr), &y, &m, &d, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2020, 1, 5}));
  xlBookReleaseA(book);
}

TEST(XlsRead, PartialAndInfoLoads) {
  BookHandle book = xlCreateBookCA();
  // An info load reads the sheet names and count but no cells, so sheet 0 reports last row 0.
  ASSERT_TRUE(xlBookLoadInfoA(book, Fixture("cells.xls").c_str()));
  EXPECT_EQ(xlBookSheetCountA(book), 6);
  EXPECT_EQ(xlSheetLastRowA(xlBookGetSheetA(book, 0)), 0);
  // A partial load reads only sheet 4, rows 10 through 19. Its used range then reads 10 to 20,
  // since the last row is one past the end, while other sheets stay empty.
  ASSERT_TRUE(xlBookLoadPartiallyA(book, Fixture("cells.xls").c_str(), 4, 10, 19));
  EXPECT_EQ(xlSheetFirstRowA(xlBookGetSheetA(book, 4)), 10);
  EXPECT_EQ(xlSheetLastRowA(xlBookGetSheetA(book, 4)), 20);
  EXPECT_EQ(xlSheetLastRowA(xlBookGetSheetA(book, 0)), 0);
  // This load drops cells that carry only a format: the filled blank at (7,0) now reads EMPTY
  // instead of BLANK.
  ASSERT_TRUE(xlBookLoadWithoutEmptyCellsA(book, Fixture("cells.xls").c_str()));
  EXPECT_EQ(xlSheetCellTypeA(xlBookGetSheetA(book, 0), 7, 0), CELLTYPE_EMPTY);
  xlBookReleaseA(book);
}

TEST(XlsRead, LoadRawAndBackslashPaths) {
  std::string bytes = ReadFile(Fixture("cells.xls"));
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size())));
  EXPECT_EQ(xlBookSheetCountA(book), 6);
  std::string windowsPath = Fixture("cells.xls");
  // Reloading into the same book with every '/' turned into '\' checks that load paths accept
  // backslash separators.
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  EXPECT_TRUE(xlBookLoadA(book, windowsPath.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
}

}  // namespace
