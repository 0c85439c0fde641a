// ExcelBook over the libxl.dll of the program folder. Compiled like program
// code: the literals here are GBK.
#include "catalog/excel_book.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "book_fixture.h"
#include "platform/libxl/libxl_api.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "test_support.h"

extern "C" const char libxl_image_begin[];
extern "C" const char libxl_image_end[];

namespace {

// Both sides of each comparison go through this conversion, so equality is the same as on the GBK
// bytes, and a failing expectation prints readable UTF-8.
std::string Utf8(const std::string& gbk) { return win32::GbkToUtf8(gbk); }

// LIBXL_FIXTURES, when set, replaces the relative folder fixtures/libxl. The joined path is then
// turned into the Windows form that Load and LoadUsingTempFile are given elsewhere in this file.
std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("LIBXL_FIXTURES");
  return win32::WindowsPath(std::string(dir ? dir : "fixtures/libxl") + "/" + name);
}

// Rows 0–11 hold one written value of each kind. Row 12 is never written, so it reads as
// CELLTYPE_EMPTY, while row 8 is blank but carries a format and reads as CELLTYPE_BLANK. Numbers
// come back in shortest form with at most 13 significant digits: 1/3 gives "0.3333333333333", 1e20
// gives "1e+20", and -0.000001234 gives "-1.234e-06". Error cells read back as their numeric code,
// not as Excel error text.
TEST_F(Book, ReadCellTextWritesEachTypeAsText) {
  XlHandle date = xl.AddFormat();
  // Acts on the format AddFormat just made and stored. Row 3 carries that format, which makes
  // IsDate true, yet its text stays the plain serial "43835".
  xl.FormatSetNumFormat(14);
  xl.WriteNum(0, 0, 42);
  xl.WriteNum(1, 0, 0.1);
  xl.WriteNum(2, 0, 1.0 / 3.0);
  xl.WriteNum(3, 0, 43835, date);
  xl.WriteBool(4, 0, true);
  xl.WriteBool(5, 0, false);
  xl.WriteError(6, 0, ERRORTYPE_DIV_0);
  xl.WriteError(7, 0, ERRORTYPE_NA);
  xl.WriteBlank(8, 0, date);
  xl.WriteStr(9, 0, "中文");
  xl.WriteNum(10, 0, 1e20);
  xl.WriteNum(11, 0, -0.000001234);
  struct {
    int row;
    const char* text;
    int type;
  } cases[] = {
      {0, "42", CELLTYPE_NUMBER},   {1, "0.1", CELLTYPE_NUMBER},   {2, "0.3333333333333", CELLTYPE_NUMBER},
      {3, "43835", CELLTYPE_NUMBER}, {4, "TRUE", CELLTYPE_BOOLEAN}, {5, "FALSE", CELLTYPE_BOOLEAN},
      {6, "7", CELLTYPE_ERROR},      {7, "42", CELLTYPE_ERROR},     {8, "", CELLTYPE_BLANK},
      {9, "中文", CELLTYPE_STRING},  {10, "1e+20", CELLTYPE_NUMBER}, {11, "-1.234e-06", CELLTYPE_NUMBER},
      {12, "", CELLTYPE_EMPTY},
  };
  for (auto& c : cases) {
    // Starts at -1 so that a call which leaves the type unset fails the type check.
    int type = -1;
    EXPECT_EQ(Utf8(xl.ReadCellText(c.row, 0, type)), Utf8(c.text)) << "row " << c.row;
    EXPECT_EQ(type, c.type) << "row " << c.row;
  }
  EXPECT_TRUE(xl.IsDate(3, 0));
}

// The kind codes follow from the table: 0 empty, 1 string, 2 boolean, 3 formula, 4 number, 5 date.
// ClassifyCellText also rewrites the text in place. "TRUE" becomes "1" and "=A1+1" loses its "=".
// A leading quote is dropped only when the rest would otherwise classify as something other than a
// string ("'123", "'TRUE", "'=A1"), while "'abc" and "'" keep it. Dates must be yyyy-MM-dd with
// two-digit parts and a real day. The time 12:30 is 12.5/24 = 0.52083333 of a day.
TEST_F(Book, WriteCellTextClassifiesTheText) {
  struct {
    const char* text;
    int kind;
    const char* rewritten;
    int cellType;
    const char* readBack;  // ReadCellText, or the formula for formulas
  } cases[] = {
      {"", 0, "", CELLTYPE_BLANK, ""},
      {"123", 4, "123", CELLTYPE_NUMBER, "123"},
      {"-1.5", 4, "-1.5", CELLTYPE_NUMBER, "-1.5"},
      {"+7", 4, "+7", CELLTYPE_NUMBER, "7"},
      {".5", 4, ".5", CELLTYPE_NUMBER, "0.5"},
      {"-", 4, "-", CELLTYPE_NUMBER, "0"},
      {"TRUE", 2, "1", CELLTYPE_BOOLEAN, "TRUE"},
      {"FALSE", 2, "0", CELLTYPE_BOOLEAN, "FALSE"},
      {"true", 1, "true", CELLTYPE_STRING, "true"},
      {"=A1+1", 3, "A1+1", CELLTYPE_NUMBER, "A1+1"},
      {"'=A1", 1, "=A1", CELLTYPE_STRING, "=A1"},
      {"'abc", 1, "'abc", CELLTYPE_STRING, "'abc"},
      {"'", 1, "'", CELLTYPE_STRING, "'"},
      {"'123", 1, "123", CELLTYPE_STRING, "123"},
      {"'TRUE", 1, "TRUE", CELLTYPE_STRING, "TRUE"},
      {"2020-01-05", 5, "43835", CELLTYPE_NUMBER, "43835"},
      {"2020-01-05 12:30", 5, "43835.52083333", CELLTYPE_NUMBER, "43835.52083333"},
      {"2020-01-05 12:30:00", 5, "43835.52083333", CELLTYPE_NUMBER, "43835.52083333"},
      {"2020-1-5", 1, "2020-1-5", CELLTYPE_STRING, "2020-1-5"},
      {"2020/01/05", 1, "2020/01/05", CELLTYPE_STRING, "2020/01/05"},
      {"2020-02-30", 1, "2020-02-30", CELLTYPE_STRING, "2020-02-30"},
      {"1.2.3", 1, "1.2.3", CELLTYPE_STRING, "1.2.3"},
      {"1e5", 1, "1e5", CELLTYPE_STRING, "1e5"},
      {"0abc", 1, "0abc", CELLTYPE_STRING, "0abc"},
      {"图集", 1, "图集", CELLTYPE_STRING, "图集"},
  };
  int row = 0;
  for (auto& c : cases) {
    // A copy, because ClassifyCellText changes its argument.
    GbkText text = c.text;
    EXPECT_EQ(ExcelBook::ClassifyCellText(text), c.kind) << c.text;
    EXPECT_EQ(Utf8(text), Utf8(c.rewritten)) << c.text;
    // WriteCellText classifies internally, but the caller's string must come back unchanged. The
    // test checks this with a copy compared after the call.
    const GbkText original = c.text;
    GbkText callers = original;
    EXPECT_TRUE(xl.WriteCellText(row, 0, callers)) << c.text;
    EXPECT_EQ(callers, original) << "the caller's text stays as it was";
    int type = -1;
    // A formula cell is checked through ReadFormula, which returns the text without "=". Its cell
    // type is not compared.
    GbkText back = c.kind == 3 ? xl.ReadFormula(row, 0) : xl.ReadCellText(row, 0, type);
    if (c.kind != 3) {
      EXPECT_EQ(type, c.cellType) << c.text;
    }
    EXPECT_EQ(Utf8(back), Utf8(c.readBack)) << c.text;
    ++row;
  }
  // The format reaches the cell.
  XlHandle f = xl.AddFormat();
  // The format argument is passed through to the cell unchanged, so CellFormat returns the same
  // handle.
  xl.WriteCellText(row, 0, "5", f);
  EXPECT_EQ(xl.CellFormat(row, 0), f);
}

TEST(ExcelBookRoutines, NumericTextDatesAndAddresses) {
  // IsNumericText checks characters and their order only. "." passes, while an inner "-", a second
  // ".", or a leading space fail.
  EXPECT_TRUE(ExcelBook::IsNumericText("-12.5"));
  EXPECT_TRUE(ExcelBook::IsNumericText("."));
  EXPECT_FALSE(ExcelBook::IsNumericText("1-2"));
  EXPECT_FALSE(ExcelBook::IsNumericText("1..2"));
  EXPECT_FALSE(ExcelBook::IsNumericText(" 1"));
  // OLE date 43835.5 is 2020-01-05 12:00.
  EXPECT_EQ(ExcelBook::FormatDatePicture(43835.5208333333, "yyyy-MM-dd HH:mm:ss"), "2020-01-05 12:30:00");
  // Single-letter tokens print without padding, and "yy" gives the two-digit year.
  EXPECT_EQ(ExcelBook::FormatDatePicture(43835.0, "yy/M/d H:m:s"), "20/1/5 0:0:0");
  // Before 1899-12-30 the fraction is still the time of the day counted back.
  EXPECT_EQ(ExcelBook::FormatDatePicture(-1.25, "yyyy-MM-dd HH:mm:ss"), "1899-12-29 06:00:00");
  // The fraction 0.9999999 of a day is 86399.99 seconds. That rounds to 86400, so the time carries
  // into the next day, 1899-12-30 00:00:00.
  EXPECT_EQ(ExcelBook::FormatDatePicture(-1.9999999, "yyyy-MM-dd HH:mm:ss"), "1899-12-30 00:00:00");
  EXPECT_EQ(ExcelBook::ExcelDateSerial(43835.0), 43835.0);
  struct {
    int col;
    const char* letters;
  } columns[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (auto& c : columns) EXPECT_EQ(ExcelBook::ColumnLetters(c.col), c.letters) << c.col;
  // Arguments are a one-based row, then a one-based column. RangeAddress takes first row, first
  // column, last row, last column.
  EXPECT_EQ(ExcelBook::CellAddress(10, 4), "D10");
  EXPECT_EQ(ExcelBook::RangeAddress(1, 1, 10, 4), "A1:D10");
}

// The out-arguments are zero-based first row, first column, last row, last column. They start at 9
// so that a value left unset shows.
TEST_F(Book, UsedRangeAddressNamesTheFilledCells) {
  int a = 9, b = 9, c = 9, d = 9;
  EXPECT_EQ(xl.UsedRangeAddress(a, b, c, d), "") << "a sheet without cells";
  // With no cells, the last row and column come back as -1 and the address is empty.
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 0, -1, -1}));
  for (int r = 0; r < 10; ++r)
    for (int col = 0; col < 4; ++col) xl.WriteNum(r, col, r * col);
  EXPECT_EQ(xl.UsedRangeAddress(a, b, c, d), "A1:D10");
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 0, 9, 3}));
  // Zero-based column 26 is the 27th column, so the range widens to AA.
  xl.WriteStr(2, 26, "x");
  EXPECT_EQ(xl.UsedRangeAddress(a, b, c, d), "A1:AA10");
}

// A new book zeroes the sheet, format, font, filter and filter-column handles, but keeps
// richStringHandle.
TEST_F(Book, CreatingABookClearsAllHandlesButTheRichString) {
  xl.AddFormat();
  xl.AddFont();
  xl.AutoFilter();
  xl.AutoFilterColumn(1);
  xl.SetRichStringHandle(xl.AddRichString());
  // The copy shares every handle, including the first book's. The book is released once through
  // the copy, while TearDown releases the new book held by xl.
  ExcelBook copy = xl;
  EXPECT_EQ(copy.sheetHandle, xl.sheetHandle);
  EXPECT_EQ(copy.richStringHandle, xl.richStringHandle);
  XlHandle rich = xl.richStringHandle;
  XlHandle oldBook = xl.bookHandle;
  ASSERT_NE(xl.CreateXlsBook(), 0u);
  EXPECT_NE(xl.bookHandle, oldBook);
  EXPECT_EQ(std::vector<XlHandle>({xl.sheetHandle, xl.formatHandle, xl.fontHandle, xl.autoFilterHandle,
                                   xl.filterColumnHandle}),
            std::vector<XlHandle>({0, 0, 0, 0, 0}));
  EXPECT_EQ(xl.richStringHandle, rich);
  copy.Release();
}

// Modes: 0 copies value and format, 1 copies value only and leaves format 0, 2 copies format only,
// and 3 copies nothing and returns false.
TEST_F(Book, CopyingCellsByMode) {
  XlHandle bold = xl.AddFormat();
  xl.WriteStr(0, 0, "src", bold);
  xl.WriteStr(0, 2, "dst");
  EXPECT_FALSE(xl.CopyCellByMode(0, 0, 0, 2, 3));
  EXPECT_EQ(xl.ReadStr(0, 2), "dst") << "mode 3 copies nothing";
  EXPECT_TRUE(xl.CopyCellByMode(0, 0, 0, 2, 2));
  EXPECT_EQ(xl.ReadStr(0, 2), "dst") << "mode 2 copies the format only";
  EXPECT_EQ(xl.CellFormat(0, 2), bold);
  EXPECT_TRUE(xl.CopyCellByMode(0, 0, 1, 0, 1));
  EXPECT_EQ(xl.ReadStr(1, 0), "src");
  EXPECT_EQ(xl.CellFormat(1, 0), 0u) << "mode 1 leaves the copy without a format";
  EXPECT_TRUE(xl.CopyCellByMode(0, 0, 2, 0, 0));
  EXPECT_EQ(xl.CellFormat(2, 0), bold);
  xl.WriteNum(5, 0, 1);
  xl.WriteNum(5, 1, 2);
  // The source is rows 5–5, columns 0–1, placed with its top-left at (7,3), so the value 2 from
  // column 1 lands at (7,4).
  xl.CopyRange(5, 0, 5, 1, 7, 3, 0);
  EXPECT_EQ(xl.ReadNum(7, 4), 2);
}

TEST_F(Book, CopyFormulaToRangeKeepsRelativeOffsets) {
  XlHandle f = xl.AddFormat();
  xl.WriteFormula(0, 1, "A1*2", f);
  // Each target cell in rows 1–3, columns 1–2 gets the formula shifted by its offset from (0,1).
  // At (1,1) the shift is +1 row, giving A2*2. At (3,2) it is +3 rows and +1 column, giving B4*2.
  // The source format is copied along.
  xl.CopyFormulaToRange(0, 1, 1, 1, 3, 2, true);
  EXPECT_EQ(xl.ReadFormula(1, 1), "A2*2");
  EXPECT_EQ(xl.ReadFormula(3, 2), "B4*2");
  EXPECT_EQ(xl.CellFormat(3, 2), f);
  // The copy switches reference notation while it works, and the test expects it switched back
  // afterwards.
  EXPECT_FALSE(xl.RefR1C1()) << "the notation is restored";
}

TEST_F(Book, CompositeSettersApplyOnlyWhatIsGiven) {
  // Each optional argument is applied only when given, and the return value is 1 if anything was
  // set. Giving a zoom leaves the fit-to-page setting off.
  EXPECT_EQ(xl.SetPageLayout(true, 9, 80, 2), 1);
  EXPECT_TRUE(xl.Landscape());
  EXPECT_EQ(xl.Paper(), 9);
  EXPECT_EQ(xl.PrintZoom(), 80);
  int w = -1, h = -1;
  EXPECT_EQ(xl.GetPrintFit(w, h), 0) << "a print zoom leaves the page fit alone";
  EXPECT_EQ(xl.SetPageLayout(std::nullopt, std::nullopt, std::nullopt, 2), 1);
  EXPECT_EQ(xl.GetPrintFit(w, h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(2, 0));
  EXPECT_EQ(xl.SetPageLayout(), 0);

  xl.SetHeader(GbkText("head"), 0.7);
  EXPECT_TRUE(xl.SetHeaderFooter(std::nullopt, std::nullopt, GbkText("foot")));
  EXPECT_EQ(xl.Footer(), "foot");
  EXPECT_EQ(xl.FooterMargin(), 0.0);
  EXPECT_EQ(xl.Header(), "head");
  EXPECT_EQ(xl.HeaderMargin(), 0.7);
  EXPECT_FALSE(xl.SetHeaderFooter());

  xl.SetMargins(1.5, std::nullopt, 0.25);
  EXPECT_EQ(xl.MarginTop(), 1.5);
  EXPECT_EQ(xl.MarginLeft(), 0.25);
  EXPECT_EQ(xl.MarginBottom(), 1.0);

  XlHandle f = xl.AddFormat();
  xl.FormatSetBorderBottom(3);
  // Only the fourth argument, which sets the top border colour, is applied. The bottom style set
  // just before survives, and the current format handle is returned.
  EXPECT_EQ(xl.FormatSetBorders(std::nullopt, std::nullopt, std::nullopt, 10), f);
  EXPECT_EQ(xl.FormatBorderTopColor(), 10);
  EXPECT_EQ(xl.FormatBorderBottom(), 3);
  EXPECT_EQ(xl.FormatBorderTop(), 0);
  EXPECT_EQ(xl.FormatSetAlignment(2, std::nullopt, std::nullopt, 90, true), f);
  EXPECT_EQ(xl.FormatAlignH(), 2);
  EXPECT_EQ(xl.FormatRotation(), 90);
  EXPECT_TRUE(xl.FormatWrap());
  xl.AddFont();
  // The third argument is left out, so italic keeps its earlier value.
  xl.FontSetAll(GbkText("宋体"), 12, std::nullopt, true);
  EXPECT_EQ(Utf8(xl.FontName()), Utf8("宋体"));
  EXPECT_EQ(xl.FontSize(), 12);
  EXPECT_TRUE(xl.FontBold());
  EXPECT_FALSE(xl.FontItalic());

  // The first four numbers set the print area. Repeat rows are not given, so PrintRepeatRows
  // reports none. Repeat columns 0–1 make PrintRepeatCols return 1.
  xl.SetPrintOptions(1, 9, 0, 3, std::nullopt, std::nullopt, 0, 1, true);
  int a, b, c, d;
  EXPECT_TRUE(xl.PrintArea(a, b, c, d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 9, 0, 3}));
  EXPECT_FALSE(xl.PrintRepeatRows(a, b));
  EXPECT_EQ(xl.PrintRepeatCols(a, b), 1);
  EXPECT_TRUE(xl.PrintGridlines());
}

TEST_F(Book, FilterAndAddressOperationsUseTheStoredHandles) {
  XlHandle af = xl.AutoFilter();
  EXPECT_EQ(xl.autoFilterHandle, af);
  xl.AutoFilterSetRef(0, 10, 0, 3);
  // Each AutoFilter and AutoFilterColumn call stores its result. Later filter-column calls act on
  // whichever handle is stored, and SetFilterColumnHandle switches between them.
  XlHandle col = xl.AutoFilterColumn(2);
  EXPECT_EQ(xl.filterColumnHandle, col);
  EXPECT_EQ(xl.FilterColumnIndex(), 2);
  xl.FilterColumnSetCustomFilterEx(1, "a", 3, "b", true);
  int op1, op2;
  GbkText v1, v2;
  bool both = false;
  EXPECT_TRUE(xl.FilterColumnGetCustomFilter(op1, v1, op2, v2, both));
  EXPECT_EQ(v1 + v2, "ab");
  EXPECT_TRUE(both);
  XlHandle other = xl.AutoFilterColumn(0);
  xl.SetFilterColumnHandle(col);
  EXPECT_EQ(xl.FilterColumnIndex(), 2);
  xl.SetFilterColumnHandle(other);
  EXPECT_EQ(xl.FilterColumnIndex(), 0);

  int row = -1, column = -1;
  // The result is zero-based, so "$C$7" gives row 6, column 2.
  xl.AddrToRowCol("$C$7", row, column);
  EXPECT_EQ(std::make_pair(row, column), std::make_pair(6, 2));
  bool rowRel = true, colRel = true;
  // In "$C7" the column is absolute and the row relative, which sets the flags to colRel false and
  // rowRel true.
  xl.AddrToRowCol("$C7", row, column, &rowRel, &colRel);
  EXPECT_TRUE(rowRel);
  EXPECT_FALSE(colRel);
  // The third flag false makes the row absolute and the fourth flag true leaves the column
  // relative, giving C$7.
  EXPECT_EQ(xl.RowColToAddr(6, 2, false, true), "C$7");

  xl.Placeholder1();
  xl.Placeholder5();
  // Neither call may replace the stored filter handle.
  EXPECT_EQ(xl.autoFilterHandle, af);
}

TEST(ExcelBookImport, ReadsTheWorkbookSheetBySheet) {
  ExcelBook xl;
  xl.CreateXlsBook();
  // Runs without the fixture. On failure, ErrorMessage gives the library's reason.
  ASSERT_TRUE(xl.LoadUsingTempFile(FixturePath("cells.xls"))) << xl.ErrorMessage();
  ASSERT_EQ(xl.SheetCount(), 6);
  EXPECT_EQ(Utf8(xl.SheetNameAt(0)), Utf8("数据"));
  EXPECT_EQ(Utf8(xl.SheetNameAt(2)), Utf8("隐藏"));
  // Sheet 1's first used cell is at zero-based row 3, column 2, which gives the used range C4:E8.
  xl.SetSheetHandle(xl.GetSheet(1));
  EXPECT_EQ(xl.FirstRow(), 3);
  EXPECT_EQ(xl.FirstCol(), 2);
  int a, b, c, d;
  EXPECT_EQ(xl.UsedRangeAddress(a, b, c, d), "C4:E8");
  xl.GetSheet(0);
  int type;
  // The reads after GetSheet(0) are expected to come from sheet 0. Row 3 holds a date, but it
  // reads as its serial.
  EXPECT_EQ(xl.ReadCellText(3, 0, type), "43835");
  EXPECT_EQ(Utf8(xl.ReadCellText(8, 0, type)), Utf8("中文文本"));
  EXPECT_EQ(xl.ReadCellText(6, 0, type), "7");
  xl.GetSheet(3);
  EXPECT_EQ(xl.ReadCellText(2, 1, type), xl.ReadStr(2, 1));
  EXPECT_EQ(type, CELLTYPE_STRING);
  // A missing file makes Load fail and leaves "file not found" as the error message.
  EXPECT_FALSE(xl.Load("\\no\\such\\file.xls"));
  EXPECT_EQ(xl.ErrorMessage(), "file not found");
  xl.Release();
}

TEST_F(Book, SaveRawAndLoadRawRoundTrip) {
  // The date text is stored as serial 43835, which is what the reloaded book reads back.
  xl.WriteCellText(0, 0, "图集");
  xl.WriteCellText(1, 0, "2020-01-05");
  ByteSet bytes;
  int size = 0;
  ASSERT_TRUE(xl.SaveRaw(bytes, size));
  // The reported size must match the buffer length, because LoadRaw is given both.
  EXPECT_EQ(static_cast<int>(bytes.size()), size);
  ExcelBook other;
  other.CreateXlsBook();
  ASSERT_TRUE(other.LoadRaw(bytes, size));
  other.GetSheet(0);
  int type;
  EXPECT_EQ(Utf8(other.ReadCellText(0, 0, type)), Utf8("图集"));
  EXPECT_EQ(other.ReadCellText(1, 0, type), "43835");
  other.Release();
}

// The constructor's write-out of the carried library into the program folder.
struct WriteOut : ::testing::Test {
  std::string folder;
  std::string dll;
  // The size of the library image carried between the two symbols. It is compared against what the
  // constructor writes out.
  size_t carried = static_cast<size_t>(libxl_image_end - libxl_image_begin);
  void SetUp() override {
    char tmpl[] = "/tmp/excel-book-XXXXXX";
    folder = mkdtemp(tmpl);
    dll = folder + "/libxl.dll";
    // The constructor looks in the program folder. Pointing that folder at a fresh temporary
    // directory lets each test decide whether a library is already there.
    win32::SetProgramFolderForTesting(win32::WindowsPath(folder));
  }
  void TearDown() override {
    // The override is cleared before the folder is removed, so later tests see the normal program
    // folder.
    win32::SetProgramFolderForTesting("");
    std::filesystem::remove_all(folder);
  }
  std::string Content() {
    std::ifstream f(dll, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(WriteOut, MissingLibraryIsWritten) {
  ASSERT_GT(carried, 10000u);
  ExcelBook xl;
  EXPECT_EQ(Content(), std::string(libxl_image_begin, carried));
}

TEST_F(WriteOut, LibraryOfAnotherSizeIsReplaced) {
  std::ofstream(dll, std::ios::binary) << "old";
  ExcelBook xl;
  EXPECT_EQ(Content().size(), carried);
}

TEST_F(WriteOut, LibraryOfTheSameSizeStays) {
  std::string same(carried, 'x');
  std::ofstream(dll, std::ios::binary) << same;
  ExcelBook xl;
  // Only the size is compared, so a same-size file with other bytes is left in place.
  EXPECT_EQ(Content(), same) << "same size: content is not compared";
}

}  // namespace

namespace {

TEST_F(WriteOut, HvacBookWritesNoLibrary) {
  ExcelBookHvac xl;
  EXPECT_FALSE(std::filesystem::exists(dll));
}

TEST(ExcelBookHvacOperations, InsertAndRemoveCarryTheRangeSwitch) {
  ExcelBookHvac xl;
  ASSERT_NE(xl.CreateXlsBook(), 0u);
  ASSERT_NE(xl.AddSheet("S"), 0u);
  xl.WriteNum(3, 0, 3);
  xl.SetNamedRange("kept", 3, 3, 0, 0);
  xl.SetNamedRange("moved", 4, 4, 0, 0);
  int a, b, c, d;
  // Rows 3–5 are inserted, which moves the value in row 3 to row 6. With the switch false, named
  // ranges keep their rows.
  EXPECT_TRUE(xl.InsertRow(3, 5, false));
  EXPECT_EQ(xl.ReadNum(6, 0), 3) << "the cells move either way";
  ASSERT_TRUE(xl.GetNamedRange("kept", a, b, c, d));
  EXPECT_EQ(a, 3) << "switch 0: named ranges stay";
  EXPECT_TRUE(xl.InsertRow(3, 5, true));
  ASSERT_TRUE(xl.GetNamedRange("moved", a, b, c, d));
  // With the switch true, "moved" at row 4 shifts by the three inserted rows to row 7. The value,
  // by then at row 9, returns to row 6 when rows 0–2 are removed.
  EXPECT_EQ(a, 7) << "switch 1: named ranges move with the rows";
  EXPECT_TRUE(xl.RemoveRow(0, 2, true));
  EXPECT_EQ(xl.ReadNum(6, 0), 3);
  EXPECT_TRUE(xl.InsertCol(0, 0, false));
  EXPECT_TRUE(xl.RemoveCol(0, 0, false));
  EXPECT_EQ(xl.ReadNum(6, 0), 3);
  // The copy shares the sheet handle, so only xl is released.
  ExcelBookHvac copy = xl;
  EXPECT_EQ(copy.sheetHandle, xl.sheetHandle);
  xl.Release();
}

}  // namespace

namespace {

// What an independent reader (openpyxl, xlrd) sees in a saved workbook.
std::string IndependentDump(const std::string& path) {
  // Without LIBXL_READER_SCRIPT the dump is empty, and the caller skips the outside check. stderr
  // is merged into the output so a missing Python module can be detected.
  const char* script = std::getenv("LIBXL_READER_SCRIPT");
  if (!script) return "";
  return testing_support::CommandOutput("/usr/bin/python3 " + std::string(script) + " dump-rich " + path + " 2>&1");
}

// The operations that set filters, data validations, rich text and page
// layout, in both formats: set, save, load again, read back.
TEST(ExcelBookSettings, FiltersValidationRichTextAndPageLayoutSurviveASave) {
  char tmpl[] = "/tmp/excel-book-settings-XXXXXX";
  std::string folder = mkdtemp(tmpl);
  // The same steps run for an xlsx book and then an xls book, each saved to and reloaded from its
  // own file in the temporary folder.
  for (bool xml : {true, false}) {
    SCOPED_TRACE(xml ? "xlsx" : "xls");
    std::string path = folder + (xml ? "/settings.xlsx" : "/settings.xls");
    ExcelBook xl;
    xml ? xl.CreateXmlBook() : xl.CreateXlsBook();
    xl.AddSheet("设置");
    // Row 0 gets text and rows 1–5 get numbers, all through WriteCellText's classification.
    for (int r = 0; r < 6; ++r) xl.WriteCellText(r, 0, r ? std::to_string(r) : "数量");
    xl.AutoFilter();
    xl.AutoFilterSetRef(0, 5, 0, 2);
    xl.AutoFilterColumn(1);
    xl.FilterColumnAddFilter("是");
    xl.AutoFilterColumn(2);
    xl.FilterColumnSetCustomFilterEx(1, "3", 3, "9", true);
    if (xml) xl.AutoFilterSetSort(1, true);  // an .xls file keeps no sort order
    // The validation covers rows 1–5 of column 1, which the xlsx dump is expected to name B2:B6.
    xl.AddDataValidationEx(3, 0, 1, 5, 1, 1, "\"是,否\"", "", true, false, true, true, "启用", "选择是或否", "错误",
                           "只能选是或否", 0);
    XlHandle rich = xl.AddRichString();
    xl.SetRichStringHandle(rich);
    // The rich-string font becomes the current font, so the bold and colour setters that follow
    // change it.
    XlHandle red = xl.RichStringAddFont();
    xl.SetFontHandle(red);
    xl.FontSetBold(true);
    xl.FontSetColor(10);
    xl.RichStringAddText("红色", red);
    xl.RichStringAddText(" 普通");
    xl.WriteRichStr(7, 0, rich);
    xl.SetPageLayout(true, 9, 80);
    xl.SetMargins(1.0, 1.25, 0.5, 0.625, true, false);
    xl.SetHeaderFooter("&C页眉", 0.375, "&R页脚", 0.25);
    // Print area rows 0–20, columns 0–3, and repeat rows 0–0. Repeat columns are not given. The
    // two trailing flags turn on gridlines and row/column headings.
    xl.SetPrintOptions(0, 20, 0, 3, 0, 0, std::nullopt, std::nullopt, true, true);
    xl.SetCalcMode(0);
    ASSERT_TRUE(xl.Save(win32::WindowsPath(path))) << xl.ErrorMessage();
    xl.Release();

    ExcelBook back;
    xml ? back.CreateXmlBook() : back.CreateXlsBook();
    ASSERT_TRUE(back.Load(win32::WindowsPath(path))) << back.ErrorMessage();
    back.GetSheet(0);
    int r1 = -1, r2 = -1, c1 = -1, c2 = -1;
    back.AutoFilter();
    EXPECT_TRUE(back.AutoFilterGetRef(r1, r2, c1, c2));
    EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({0, 5, 0, 2}));
    ASSERT_EQ(back.AutoFilterColumnSize(), 2);
    back.AutoFilterColumn(1);
    ASSERT_EQ(back.FilterColumnFilterSize(), 1);
    EXPECT_EQ(Utf8(back.FilterColumnFilter(0)), Utf8("是"));
    back.AutoFilterColumn(2);
    int op1 = -1, op2 = -1;
    GbkText v1, v2;
    bool both = false;
    EXPECT_TRUE(back.FilterColumnGetCustomFilter(op1, v1, op2, v2, both));
    EXPECT_EQ(std::make_tuple(op1, v1, op2, v2, both), std::make_tuple(1, GbkText("3"), 3, GbkText("9"), true));
    if (xml) {
      int sortColumn = -1;
      bool descending = false;
      EXPECT_TRUE(back.AutoFilterGetSort(sortColumn, descending));
      EXPECT_EQ(std::make_pair(sortColumn, descending), std::make_pair(1, true));
    }
    // ReadRichStr returns a handle that must be made current before the RichString reads.
    back.SetRichStringHandle(back.ReadRichStr(7, 0));
    ASSERT_EQ(back.RichStringTextSize(), 2);
    XlHandle font = 0;
    EXPECT_EQ(Utf8(back.RichStringGetText(0, &font)), Utf8("红色"));
    back.SetFontHandle(font);
    EXPECT_TRUE(back.FontBold());
    EXPECT_EQ(back.FontColor(), 10);
    EXPECT_EQ(Utf8(back.RichStringGetText(1, &font)), Utf8(" 普通"));
    EXPECT_TRUE(back.Landscape());
    EXPECT_EQ(back.Paper(), 9);
    EXPECT_EQ(back.PrintZoom(), 80);
    EXPECT_EQ(std::vector<double>({back.MarginTop(), back.MarginBottom(), back.MarginLeft(), back.MarginRight()}),
              std::vector<double>({1.0, 1.25, 0.5, 0.625}));
    EXPECT_TRUE(back.HCenter());
    EXPECT_FALSE(back.VCenter());
    EXPECT_EQ(Utf8(back.Header()), Utf8("&C页眉"));
    EXPECT_EQ(back.HeaderMargin(), 0.375);
    EXPECT_EQ(Utf8(back.Footer()), Utf8("&R页脚"));
    EXPECT_EQ(back.FooterMargin(), 0.25);
    EXPECT_TRUE(back.PrintArea(r1, r2, c1, c2));
    EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({0, 20, 0, 3}));
    EXPECT_TRUE(back.PrintRepeatRows(r1, r2));
    EXPECT_EQ(std::make_pair(r1, r2), std::make_pair(0, 0));
    EXPECT_TRUE(back.PrintGridlines());
    EXPECT_TRUE(back.PrintRowCol());
    EXPECT_EQ(back.CalcMode(), 0) << "manual calculation";
    back.Release();

    // The validation has no reading operation: another reader looks for it.
    std::string dump = IndependentDump(path);
    // Skipped when no reader ran or its Python module is missing. The round trip above still
    // counts.
    if (dump.empty() || dump.find("No module named") != std::string::npos) continue;
    if (xml) {
      EXPECT_NE(dump.find(Utf8("\"B2:B6\",\n\"list\",\n\"\\\"是,否\\\"\"")), std::string::npos) << dump;
      EXPECT_NE(dump.find(Utf8("\"A1:C6\",\n[\n[\n1,\n[\n\"是\"")), std::string::npos) << dump;
    } else {
      EXPECT_NE(dump.find("\"dv\""), std::string::npos) << dump;
      EXPECT_NE(dump.find("\"autofilter\""), std::string::npos) << dump;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
