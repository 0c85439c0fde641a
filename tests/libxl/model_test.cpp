// The in-memory workbook behind the handles: cells, dates, settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_util.h"

namespace {

// Each test gets a new book holding one sheet S; the destructor releases it even when an ASSERT
// ends the test early.
struct BookFixture : ::testing::Test {
  BookHandle book = xlCreateBookCA();
  SheetHandle sheet = xlBookAddSheetA(book, "S", 0);
  ~BookFixture() override { xlBookReleaseA(book); }
};

TEST_F(BookFixture, EveryCellTypeReadsBackWithItsType) {
  ASSERT_NE(sheet, 0u);
  EXPECT_TRUE(xlSheetWriteNumA(sheet, 0, 0, 42.5, 0));
  EXPECT_TRUE(xlSheetWriteStrA(sheet, 1, 0, G("中文").c_str(), 0));
  EXPECT_TRUE(xlSheetWriteBoolA(sheet, 2, 0, 1, 0));
  // A blank cell is written with the book's format 0.
  EXPECT_TRUE(xlSheetWriteBlankA(sheet, 3, 0, xlBookFormatA(book, 0)));
  xlSheetWriteErrorA(sheet, 4, 0, ERRORTYPE_DIV_0, 0);
  // The formula carries its cached result 42.5x; the cell's type follows that cached string, and
  // the formula reads back without its leading =.
  EXPECT_TRUE(xlSheetWriteFormulaStrA(sheet, 5, 0, "=A1&\"x\"", "42.5x", 0));

  EXPECT_EQ(xlSheetCellTypeA(sheet, 0, 0), CELLTYPE_NUMBER);
  EXPECT_EQ(xlSheetReadNumA(sheet, 0, 0, nullptr), 42.5);
  EXPECT_EQ(xlSheetCellTypeA(sheet, 1, 0), CELLTYPE_STRING);
  EXPECT_EQ(U(xlSheetReadStrA(sheet, 1, 0, nullptr)), "中文");
  EXPECT_EQ(xlSheetCellTypeA(sheet, 2, 0), CELLTYPE_BOOLEAN);
  EXPECT_TRUE(xlSheetReadBoolA(sheet, 2, 0, nullptr));
  EXPECT_EQ(xlSheetCellTypeA(sheet, 3, 0), CELLTYPE_BLANK);
  EXPECT_TRUE(xlSheetReadBlankA(sheet, 3, 0, nullptr));
  EXPECT_EQ(xlSheetCellTypeA(sheet, 4, 0), CELLTYPE_ERROR);
  EXPECT_EQ(xlSheetReadErrorA(sheet, 4, 0), ERRORTYPE_DIV_0);
  EXPECT_EQ(xlSheetCellTypeA(sheet, 5, 0), CELLTYPE_STRING);
  EXPECT_TRUE(xlSheetIsFormulaA(sheet, 5, 0));
  EXPECT_STREQ(xlSheetReadFormulaA(sheet, 5, 0, nullptr), "A1&\"x\"");
  EXPECT_STREQ(xlSheetReadStrA(sheet, 5, 0, nullptr), "42.5x");
  // Row 6 was never written.
  EXPECT_EQ(xlSheetCellTypeA(sheet, 6, 0), CELLTYPE_EMPTY);
  // Reading a cell as the wrong type gives nothing rather than garbage.
  EXPECT_EQ(xlSheetReadStrA(sheet, 0, 0, nullptr), nullptr);
  // A string cell read as a number gives 0.
  EXPECT_EQ(xlSheetReadNumA(sheet, 1, 0, nullptr), 0.0);
}

TEST_F(BookFixture, UsedRangeLimitsLieOnePastTheLastCell) {
  // On an empty sheet every limit is 0.
  EXPECT_EQ(xlSheetFirstRowA(sheet), 0);
  EXPECT_EQ(xlSheetLastRowA(sheet), 0);
  EXPECT_EQ(xlSheetLastColA(sheet), 0);
  xlSheetWriteStrA(sheet, 3, 2, "x", 0);
  xlSheetWriteNumA(sheet, 9, 4, 1, 0);
  EXPECT_EQ(xlSheetFirstRowA(sheet), 3);
  EXPECT_EQ(xlSheetFirstColA(sheet), 2);
  // Cells at (3, 2) and (9, 4): first row and column are the smallest used, last row and column
  // one past the largest, 9 + 1 = 10 and 4 + 1 = 5.
  EXPECT_EQ(xlSheetLastRowA(sheet), 10);
  EXPECT_EQ(xlSheetLastColA(sheet), 5);
  // Far-away cells cost only themselves.
  EXPECT_TRUE(xlSheetWriteNumA(sheet, 1000000, 16000, 1, 0));
  // 1000000 + 1 and 16000 + 1.
  EXPECT_EQ(xlSheetLastRowA(sheet), 1000001);
  EXPECT_EQ(xlSheetLastColA(sheet), 16001);
  // A negative row and column 16384, one past the last column 16383, are refused.
  EXPECT_FALSE(xlSheetWriteNumA(sheet, -1, 0, 1, 0));
  EXPECT_FALSE(xlSheetWriteNumA(sheet, 0, 16384, 1, 0));
}

TEST_F(BookFixture, DateDetectionFollowsTheNumberFormat) {
  // Built-in ids 14, 22, 45 and 47 count as dates and 0, 2 and 49 do not; a picture with date or
  // time tokens is a date even with quoted text or a [$-804] prefix, while letters only inside
  // quotes, after a backslash or in [Red], and exponent or text pictures, are not.
  struct Case {
    const char* picture;  // UTF-8; null: built-in id
    int id;
    bool date;
  } cases[] = {
      {nullptr, 14, true},  {nullptr, 22, true},  {nullptr, 45, true},  {nullptr, 47, true},
      {nullptr, 0, false},  {nullptr, 2, false},  {nullptr, 49, false}, {"yyyy-mm-dd", 0, true},
      {"yyyy\"年\"m\"月\"d\"日\"", 0, true}, {"hh:mm", 0, true}, {"[h]:mm:ss", 0, true},
      {"0.00\"m/s\"", 0, false}, {"[Red]0.00", 0, false}, {"0.00E+00", 0, false}, {"@", 0, false},
      {"#,##0.00\"元\"", 0, false}, {"\\d0", 0, false}, {"[$-804]yyyy/m/d", 0, true},
  };
  // Each case writes 43835 in its own row with a new format, so no two cases share a format.
  int row = 0;
  for (const Case& c : cases) {
    FormatHandle f = xlBookAddFormatA(book, 0);
    // A custom picture gets its id from the book; built-in cases use their id as it stands.
    int id = c.picture ? xlBookAddCustomNumFormatA(book, G(c.picture).c_str()) : c.id;
    xlFormatSetNumFormatA(f, id);
    xlSheetWriteNumA(sheet, row, 0, 43835, f);
    // The failure message names the picture or the id.
    EXPECT_EQ(xlSheetIsDateA(sheet, row, 0) != 0, c.date) << (c.picture ? c.picture : std::to_string(c.id));
    ++row;
  }
  // A custom picture reads back by the id it was given.
  EXPECT_STREQ(xlBookCustomNumFormatA(book, xlBookAddCustomNumFormatA(book, "0.000")), "0.000");
}

TEST_F(BookFixture, DatesPackAndUnpackInBothDateSystems) {
  // 1900 system: 2020-01-05 is serial 43835.
  EXPECT_EQ(xlBookDatePackA(book, 2020, 1, 5, 0, 0, 0, 0), 43835);
  // Serial 60 is the 29 February 1900 that the 1900 system counts, so 28 February is 59 and 1
  // March is 61.
  EXPECT_EQ(xlBookDatePackA(book, 1900, 2, 28, 0, 0, 0, 0), 59);
  EXPECT_EQ(xlBookDatePackA(book, 1900, 3, 1, 0, 0, 0, 0), 61);
  // 12:30 adds 750 / 1440 = 0.5208333 of a day.
  EXPECT_NEAR(xlBookDatePackA(book, 2020, 1, 5, 12, 30, 0, 0), 43835.5208333333, 1e-9);
  int y, m, d, h, mi, s, ms;
  // Unpacking gives the parts back; ms is not compared.
  ASSERT_TRUE(xlBookDateUnpackA(book, 43835.5208333333, &y, &m, &d, &h, &mi, &s, &ms));
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({2020, 1, 5, 12, 30, 0}));
  // 1904 system: serials are 1462 days lower, 43835 - 1462 = 42373.
  xlBookSetDate1904A(book, 1);
  EXPECT_EQ(xlBookDatePackA(book, 2020, 1, 5, 0, 0, 0, 0), 42373);
  // Null pointers for the time parts are accepted.
  ASSERT_TRUE(xlBookDateUnpackA(book, 42373, &y, &m, &d, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2020, 1, 5}));
  // A negative serial is refused.
  EXPECT_FALSE(xlBookDateUnpackA(book, -1, &y, &m, &d, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(BookFixture, SheetSettingsReadBackAsSet) {
  xlSheetSetZoomA(sheet, 150);
  xlSheetSetPrintZoomA(sheet, 80);
  xlSheetSetLandscapeA(sheet, 1);
  xlSheetSetPaperA(sheet, 9);
  xlSheetSetHeaderA(sheet, G("页眉").c_str(), 0.3);
  xlSheetSetFooterA(sheet, "&P", 0.4);
  xlSheetSetMarginLeftA(sheet, 1.25);
  xlSheetSetMarginTopA(sheet, 0.5);
  xlSheetSetHCenterA(sheet, 1);
  xlSheetSetDisplayGridlinesA(sheet, 0);
  xlSheetSetPrintGridlinesA(sheet, 1);
  xlSheetSetPrintRowColA(sheet, 1);
  xlSheetSetPrintRepeatRowsA(sheet, 0, 1);
  xlSheetSetPrintAreaA(sheet, 1, 20, 0, 5);
  xlSheetSplitA(sheet, 2, 1);
  xlSheetSetGroupSummaryBelowA(sheet, 0);
  xlSheetSetProtectExA(sheet, 1, "pw", 3);
  xlSheetSetTopLeftViewA(sheet, 10, 3);
  xlSheetSetRightToLeftA(sheet, 1);
  EXPECT_EQ(xlSheetZoomA(sheet), 150);
  EXPECT_EQ(xlSheetPrintZoomA(sheet), 80);
  EXPECT_TRUE(xlSheetLandscapeA(sheet));
  EXPECT_EQ(xlSheetPaperA(sheet), 9);
  EXPECT_EQ(U(xlSheetHeaderA(sheet)), "页眉");
  EXPECT_EQ(xlSheetHeaderMarginA(sheet), 0.3);
  EXPECT_STREQ(xlSheetFooterA(sheet), "&P");
  EXPECT_EQ(xlSheetFooterMarginA(sheet), 0.4);
  EXPECT_EQ(xlSheetMarginLeftA(sheet), 1.25);
  EXPECT_EQ(xlSheetMarginTopA(sheet), 0.5);
  EXPECT_TRUE(xlSheetHCenterA(sheet));
  // Vertical centring was never set and reads as off.
  EXPECT_FALSE(xlSheetVCenterA(sheet));
  EXPECT_FALSE(xlSheetDisplayGridlinesA(sheet));
  EXPECT_TRUE(xlSheetPrintGridlinesA(sheet));
  EXPECT_TRUE(xlSheetPrintRowColA(sheet));
  int a = -1, b = -1, c = -1, d = -1;
  EXPECT_TRUE(xlSheetPrintRepeatRowsA(sheet, &a, &b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 1));
  // Only rows were set to repeat, so columns report none.
  EXPECT_FALSE(xlSheetPrintRepeatColsA(sheet, &a, &b));
  EXPECT_TRUE(xlSheetPrintAreaA(sheet, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 20, 0, 5}));
  xlSheetClearPrintAreaA(sheet);
  // After clearing, the print area reports none.
  EXPECT_FALSE(xlSheetPrintAreaA(sheet, &a, &b, &c, &d));
  EXPECT_TRUE(xlSheetSplitInfoA(sheet, &a, &b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 1));
  EXPECT_FALSE(xlSheetGroupSummaryBelowA(sheet));
  EXPECT_TRUE(xlSheetProtectA(sheet));
  xlSheetGetTopLeftViewA(sheet, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(10, 3));
  EXPECT_TRUE(xlSheetRightToLeftA(sheet));
  xlSheetSetPrintFitA(sheet, 2, 0);
  // A print fit of 2 and 0 reads back as set.
  EXPECT_TRUE(xlSheetGetPrintFitA(sheet, &a, &b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 0));
}

TEST_F(BookFixture, SettersKeepTheOldValueForOneOutOfRange) {
  // A font made with no template, used only for the size case.
  FontHandle font = xlBookAddFontA(book, 0);
  const struct {
    const char* name;
    std::function<int()> get;
    std::function<void(int)> set;
    std::vector<int> taken, refused;
  } cases[] = {
      {"zoom", [&] { return xlSheetZoomA(sheet); }, [&](int v) { xlSheetSetZoomA(sheet, v); }, {10, 400}, {9, 401}},
      {"paper", [&] { return xlSheetPaperA(sheet); }, [&](int v) { xlSheetSetPaperA(sheet, v); }, {0, 9}, {-1}},
      {"font size", [&] { return xlFontSizeA(font); }, [&](int v) { xlFontSetSizeA(font, v); }, {1, 409}, {0, 410}},
  };
  // For each accepted value, every refused value is tried after it and must leave that value in
  // place: zoom takes 10 and 400 but not 9 or 401, paper 0 and 9 but not -1, font size 1 and 409
  // but not 0 or 410.
  for (const auto& c : cases) {
    for (int v : c.taken) {
      c.set(v);
      EXPECT_EQ(c.get(), v) << c.name;
      for (int bad : c.refused) {
        c.set(bad);
        EXPECT_EQ(c.get(), v) << c.name << " set to " << bad;
      }
    }
  }
  // A margin of 0 stays when -0.5 is set after it.
  xlSheetSetMarginLeftA(sheet, 0);
  xlSheetSetMarginLeftA(sheet, -0.5);
  EXPECT_EQ(xlSheetMarginLeftA(sheet), 0.0);
}

TEST_F(BookFixture, RepeatedRowsAndColumnsTakeOnlyASpanOnTheSheet) {
  const struct {
    const char* name;
    void (*set)(SheetHandle, int, int);
    int (*get)(SheetHandle, int*, int*);
    int last;  // the last row or column of a sheet
  } cases[] = {{"rows", xlSheetSetPrintRepeatRowsA, xlSheetPrintRepeatRowsA, 1048575},
               {"columns", xlSheetSetPrintRepeatColsA, xlSheetPrintRepeatColsA, 16383}};
  // For rows, then columns: nothing repeats at first; a span from 1 to the sheet's last row or
  // column is taken, then three bad spans (negative first, first after last, last past the sheet)
  // must each leave it unchanged.
  for (const auto& c : cases) {
    int first = -1, last = -1;
    EXPECT_FALSE(c.get(sheet, &first, &last)) << c.name;
    c.set(sheet, 1, c.last);
    for (auto [badFirst, badLast] : {std::pair{-1, 2}, {3, 2}, {0, c.last + 1}}) c.set(sheet, badFirst, badLast);
    EXPECT_TRUE(c.get(sheet, &first, &last)) << c.name;
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, c.last)) << c.name;
  }
}

TEST_F(BookFixture, HeaderOrFooterOver255CharactersIsRefused) {
  const std::string longest(255, 'x'), over(256, 'x');
  const struct {
    const char* name;
    int (*set)(SheetHandle, const char*, double);
    const char* (*get)(SheetHandle);
    double (*margin)(SheetHandle);
  } cases[] = {{"header", xlSheetSetHeaderA, xlSheetHeaderA, xlSheetHeaderMarginA},
               {"footer", xlSheetSetFooterA, xlSheetFooterA, xlSheetFooterMarginA}};
  // 255 characters are taken; 256 are refused with a message naming the header or footer, and the
  // earlier text and its margin 0.5, not 0.7, stay.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.set(sheet, longest.c_str(), 0.5)) << c.name;
    EXPECT_FALSE(c.set(sheet, over.c_str(), 0.7)) << c.name;
    EXPECT_EQ(xlBookErrorMessageA(book), std::string(c.name) + " is longer than 255 characters");
    EXPECT_EQ(c.get(sheet), longest) << c.name;
    EXPECT_EQ(c.margin(sheet), 0.5) << c.name;
  }
}

TEST_F(BookFixture, CollapsedGroupsHideTheirRowsOrColumns) {
  const struct {
    const char* name;
    int (*group)(SheetHandle, int, int, int);
    int (*hidden)(SheetHandle, int);
    const char* badRange;
  } cases[] = {{"rows", xlSheetGroupRowsA, xlSheetRowHiddenA, "invalid row range"},
               {"columns", xlSheetGroupColsA, xlSheetColHiddenA, "invalid column range"}};
  for (const auto& c : cases) {
    // Rows or columns 2 to 3 grouped open stay visible.
    EXPECT_TRUE(c.group(sheet, 2, 3, 0)) << c.name;
    EXPECT_FALSE(c.hidden(sheet, 2)) << c.name;
    EXPECT_TRUE(c.group(sheet, 5, 6, 1)) << c.name;
    // Grouped collapsed, 5 and 6 are hidden while their neighbours 4 and 7 are not.
    for (int i : {4, 5, 6, 7}) EXPECT_EQ(c.hidden(sheet, i), i == 5 || i == 6) << c.name << " " << i;
    // A reversed range fails and sets the error message.
    EXPECT_FALSE(c.group(sheet, 6, 5, 0)) << c.name;
    EXPECT_STREQ(xlBookErrorMessageA(book), c.badRange);
  }
}

TEST_F(BookFixture, FormatsAndFontsReadBackAsSet) {
  FormatHandle f = xlBookAddFormatA(book, 0);
  FontHandle font = xlBookAddFontA(book, 0);
  xlFontSetNameA(font, G("宋体").c_str());
  xlFontSetSizeA(font, 14);
  xlFontSetBoldA(font, 1);
  xlFontSetItalicA(font, 1);
  xlFontSetColorA(font, 10);
  xlFontSetUnderlineA(font, 1);
  EXPECT_TRUE(xlFormatSetFontA(f, font));
  xlFormatSetAlignHA(f, 2);
  xlFormatSetAlignVA(f, 1);
  xlFormatSetWrapA(f, 1);
  // 45 degrees is taken; 200 is refused and 45 stays.
  EXPECT_TRUE(xlFormatSetRotationA(f, 45));
  EXPECT_FALSE(xlFormatSetRotationA(f, 200));
  // SetBorder sets every side, so left and bottom both read 2.
  xlFormatSetBorderA(f, 2);
  xlFormatSetBorderTopColorA(f, 12);
  xlFormatSetFillPatternA(f, 1);
  xlFormatSetPatternForegroundColorA(f, 13);
  xlFormatSetLockedA(f, 0);
  EXPECT_EQ(U(xlFontNameA(xlFormatFontA(f))), "宋体");
  EXPECT_EQ(xlFontSizeA(font), 14);
  EXPECT_TRUE(xlFontBoldA(font) && xlFontItalicA(font));
  EXPECT_EQ(xlFontColorA(font), 10);
  EXPECT_EQ(xlFontUnderlineA(font), 1);
  EXPECT_EQ(xlFormatAlignHA(f), 2);
  EXPECT_EQ(xlFormatAlignVA(f), 1);
  EXPECT_TRUE(xlFormatWrapA(f));
  EXPECT_EQ(xlFormatRotationA(f), 45);
  EXPECT_EQ(xlFormatBorderLeftA(f), 2);
  EXPECT_EQ(xlFormatBorderBottomA(f), 2);
  EXPECT_EQ(xlFormatBorderTopColorA(f), 12);
  EXPECT_EQ(xlFormatFillPatternA(f), 1);
  EXPECT_EQ(xlFormatPatternForegroundColorA(f), 13);
  EXPECT_FALSE(xlFormatLockedA(f));
  // A format made from a template copies it.
  FormatHandle copy = xlBookAddFormatA(book, f);
  EXPECT_EQ(xlFormatRotationA(copy), 45);
  // The copy refers to the same font handle instead of a new font.
  EXPECT_EQ(xlFormatFontA(copy), font);
  int r, g, b;
  // Packing 10, 20, 30 into a colour and unpacking it gives the same three parts.
  xlBookColorUnpackA(book, xlBookColorPackA(book, 10, 20, 30), &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30}));
}

TEST_F(BookFixture, RangesLinksFiltersAndRichTextReadBack) {
  // Rows 1-2, columns 1-3 merge; rows 2-4, columns 0-1 share cell (2, 1) with that range and are
  // refused.
  EXPECT_TRUE(xlSheetSetMergeA(sheet, 1, 2, 1, 3));
  EXPECT_FALSE(xlSheetSetMergeA(sheet, 2, 4, 0, 1));  // overlaps
  int a, b, c, d;
  // Any cell inside, here (2, 2), finds the whole range.
  EXPECT_TRUE(xlSheetGetMergeA(sheet, 2, 2, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 2, 1, 3}));
  EXPECT_EQ(xlSheetMergeSizeA(sheet), 1);
  // Deleting by a cell inside, (1, 1), removes the range.
  EXPECT_TRUE(xlSheetDelMergeA(sheet, 1, 1));
  EXPECT_EQ(xlSheetMergeSizeA(sheet), 0);

  // A workbook-scoped name over rows 0-4, columns 1-2; the lookup with SCOPE_UNDEFINED finds it,
  // and it is not hidden.
  EXPECT_TRUE(xlSheetSetNamedRangeA(sheet, G("区域").c_str(), 0, 4, 1, 2, SCOPE_WORKBOOK));
  int hidden = -1;
  EXPECT_TRUE(xlSheetGetNamedRangeA(sheet, G("区域").c_str(), &a, &b, &c, &d, SCOPE_UNDEFINED, &hidden));
  EXPECT_EQ(std::vector<int>({a, b, c, d, hidden}), std::vector<int>({0, 4, 1, 2, 0}));
  EXPECT_EQ(xlSheetNamedRangeSizeA(sheet), 1);
  // scope starts at 5, so the check sees it overwritten.
  int scope = 5;
  EXPECT_EQ(U(xlSheetNamedRangeA(sheet, 0, &a, &b, &c, &d, &scope, nullptr)), "区域");
  EXPECT_EQ(scope, SCOPE_WORKBOOK);
  EXPECT_TRUE(xlSheetDelNamedRangeA(sheet, G("区域").c_str(), SCOPE_UNDEFINED));
  EXPECT_EQ(xlSheetNamedRangeSizeA(sheet), 0);

  // A link over rows 3-3, columns 0-1, read back by index 0.
  xlSheetAddHyperlinkA(sheet, "https://example.com/a", 3, 3, 0, 1);
  EXPECT_EQ(xlSheetHyperlinkSizeA(sheet), 1);
  EXPECT_STREQ(xlSheetHyperlinkA(sheet, 0, &a, &b, &c, &d), "https://example.com/a");
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({3, 3, 0, 1}));

  // A filter over rows 0-3, columns 0-1; asking for column 1 twice gives the same handle.
  AutoFilterHandle af = xlSheetAutoFilterA(sheet);
  xlAutoFilterSetRefA(af, 0, 3, 0, 1);
  FilterColumnHandle col = xlAutoFilterColumnA(af, 1);
  EXPECT_EQ(xlAutoFilterColumnA(af, 1), col);
  // Custom filter: operator 1 with 5, operator 3 with 9, with 1 as the last argument.
  xlFilterColumnSetCustomFilterExA(col, 1, "5", 3, "9", 1);
  int op1, op2, andOp;
  const char *v1, *v2;
  EXPECT_TRUE(xlFilterColumnGetCustomFilterA(col, &op1, &v1, &op2, &v2, &andOp));
  EXPECT_EQ(std::string(v1) + v2, "59");
  EXPECT_EQ(std::vector<int>({op1, op2, andOp}), std::vector<int>({1, 3, 1}));
  // Top 10 filter: value 10, isTop 0, percent 1, each read back.
  xlFilterColumnSetTop10A(col, 10, 0, 1);
  double top;
  int isTop, pct;
  EXPECT_TRUE(xlFilterColumnGetTop10A(col, &top, &isTop, &pct));
  EXPECT_EQ(top, 10);
  EXPECT_EQ(isTop, 0);
  EXPECT_EQ(pct, 1);
  // Value filters hide the rows below the headings that don't match.
  xlFilterColumnAddFilterA(col, "b");
  // Rows 1-3 of column 1 hold a, b, a; once applied, rows 1 and 3 are hidden and row 2, the match,
  // stays shown.
  for (int r = 1; r <= 3; ++r) xlSheetWriteStrA(sheet, r, 1, r == 2 ? "b" : "a", 0);
  xlSheetApplyFilterA(sheet);
  EXPECT_EQ(std::vector<int>({xlSheetRowHiddenA(sheet, 1), xlSheetRowHiddenA(sheet, 2), xlSheetRowHiddenA(sheet, 3)}),
            std::vector<int>({1, 0, 1}));

  // A rich string of a bold run and a plain run with font 0; read as text, the runs are joined.
  RichStringHandle rs = xlBookAddRichStringA(book);
  FontHandle bold = xlRichStringAddFontA(rs, 0);
  xlFontSetBoldA(bold, 1);
  xlRichStringAddTextA(rs, G("粗").c_str(), bold);
  xlRichStringAddTextA(rs, "plain", 0);
  EXPECT_TRUE(xlSheetWriteRichStrA(sheet, 6, 0, rs, 0));
  EXPECT_EQ(U(xlSheetReadStrA(sheet, 6, 0, nullptr)), "粗plain");
  RichStringHandle back = xlSheetReadRichStrA(sheet, 6, 0, nullptr);
  // The runs come back with their fonts, and the first font is bold.
  ASSERT_EQ(xlRichStringTextSizeA(back), 2);
  FontHandle f0 = 0;
  EXPECT_EQ(U(xlRichStringGetTextA(back, 0, &f0)), "粗");
  EXPECT_TRUE(xlFontBoldA(f0));

  // A comment at (0, 0) by me, 100 by 50; after removal the cell reads no comment.
  xlSheetWriteCommentA(sheet, 0, 0, G("批注").c_str(), "me", 100, 50);
  EXPECT_EQ(U(xlSheetReadCommentA(sheet, 0, 0)), "批注");
  xlSheetRemoveCommentA(sheet, 0, 0);
  EXPECT_EQ(xlSheetReadCommentA(sheet, 0, 0), nullptr);
}

TEST_F(BookFixture, RowsAndColumnsMoveWithInsertAndRemove) {
  // Rows 0-4 of column A hold 0-4, and rows 3-4, columns 1-2 are merged.
  for (int r = 0; r < 5; ++r) xlSheetWriteNumA(sheet, r, 0, r, 0);
  xlSheetSetMergeA(sheet, 3, 4, 1, 2);
  // Inserting rows 1-2 moves old row 1 to 3 and the merge from rows 3-4 to 5-6.
  EXPECT_TRUE(xlSheetInsertRowA(sheet, 1, 2, 1));
  EXPECT_EQ(xlSheetReadNumA(sheet, 3, 0, nullptr), 1);
  EXPECT_EQ(xlSheetCellTypeA(sheet, 1, 0), CELLTYPE_EMPTY);
  int a, b, c, d;
  EXPECT_TRUE(xlSheetMergeA(sheet, 0, &a, &b, &c, &d));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 6));
  // Removing the same two rows undoes it: row 1 holds 1 again and the last row is 5, one past row
  // 4.
  EXPECT_TRUE(xlSheetRemoveRowA(sheet, 1, 2, 1));
  EXPECT_EQ(xlSheetReadNumA(sheet, 1, 0, nullptr), 1);
  EXPECT_EQ(xlSheetLastRowA(sheet), 5);
  // Inserting column 0 shifts (4, 0) to (4, 1); removing it shifts it back.
  EXPECT_TRUE(xlSheetInsertColA(sheet, 0, 0, 0));
  EXPECT_EQ(xlSheetReadNumA(sheet, 4, 1, nullptr), 4);
  EXPECT_TRUE(xlSheetRemoveColA(sheet, 0, 0, 0));
  EXPECT_EQ(xlSheetReadNumA(sheet, 4, 0, nullptr), 4);
  // Clearing rows 0-1 of column 0 leaves the value at row 2 as the first used.
  xlSheetClearA(sheet, 0, 1, 0, 0);
  EXPECT_EQ(xlSheetFirstRowA(sheet), 2);
  // A copied formula keeps its relative offsets.
  xlSheetWriteFormulaA(sheet, 2, 1, "A3*2", 0);
  // Copying from row 2 to row 4 moves the relative A3 two rows down, to A5.
  EXPECT_TRUE(xlSheetCopyCellA(sheet, 2, 1, 4, 1));
  EXPECT_STREQ(xlSheetReadFormulaA(sheet, 4, 1, nullptr), "A5*2");
}

TEST_F(BookFixture, FormulasReadAndWriteInR1C1WhenAsked) {
  xlBookSetRefR1C1A(book, 1);
  // The formula at C5 (row 4, column 2) in R1C1: R[-1]C is C4, R1C1 the absolute $A$1 and RC[-2]
  // A5; switching the mode changes only how it reads.
  EXPECT_TRUE(xlSheetWriteFormulaA(sheet, 4, 2, "R[-1]C+R1C1+RC[-2]", 0));
  EXPECT_STREQ(xlSheetReadFormulaA(sheet, 4, 2, nullptr), "R[-1]C+R1C1+RC[-2]");
  xlBookSetRefR1C1A(book, 0);
  EXPECT_STREQ(xlSheetReadFormulaA(sheet, 4, 2, nullptr), "C4+$A$1+A5");
  // Written in A1 style: the quoted "B2" is text and stays, while B2 from A1 is one row and one
  // column on, R[1]C[1].
  xlSheetWriteFormulaA(sheet, 0, 0, "SUM(\"B2\",B2)", 0);
  xlBookSetRefR1C1A(book, 1);
  EXPECT_STREQ(xlSheetReadFormulaA(sheet, 0, 0, nullptr), "SUM(\"B2\",R[1]C[1])");
}

TEST_F(BookFixture, AddressesConvertBothWays) {
  int row, col, rr, cr;
  // $AA$10 is row 9, column 26 (A to Z are 0 to 25); both parts are absolute, so the relative
  // flags read 0.
  xlSheetAddrToRowColA(sheet, "$AA$10", &row, &col, &rr, &cr);
  EXPECT_EQ(std::vector<int>({row, col, rr, cr}), std::vector<int>({9, 26, 0, 0}));
  // Lowercase letters are accepted.
  xlSheetAddrToRowColA(sheet, "c3", &row, &col, nullptr, nullptr);
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(2, 2));
  // Digits before letters make no address, and the row comes back -1.
  xlSheetAddrToRowColA(sheet, "3C", &row, &col, nullptr, nullptr);
  EXPECT_EQ(row, -1);
  // Row 9, column 26 with the row relative and the column absolute gives $AA10.
  EXPECT_STREQ(xlSheetRowColToAddrA(sheet, 9, 26, 1, 0), "$AA10");
  // Column 702 is the first of three letters: 26 one-letter and 676 two-letter columns come before
  // it.
  EXPECT_STREQ(xlSheetRowColToAddrA(sheet, 0, 702, 1, 1), "AAA1");
}

TEST_F(BookFixture, SheetsAreNamedUniquelyAndOrdered) {
  // S already exists and names compare without case, so s gets a null handle and an error message.
  EXPECT_EQ(xlBookAddSheetA(book, "s", 0), 0u) << "names compare without case";
  EXPECT_STRNE(xlBookErrorMessageA(book), "ok");
  // A name with / is refused.
  EXPECT_EQ(xlBookAddSheetA(book, "a/b", 0), 0u);
  // Inserted at index 0, with sheet as the last argument, so the old sheet moves to index 1.
  SheetHandle first = xlBookInsertSheetA(book, 0, G("第一").c_str(), sheet);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(U(xlBookGetSheetNameA(book, 0)), "第一");
  EXPECT_EQ(xlBookGetSheetA(book, 1), sheet);
  // Moving index 0 to 1 brings sheet back to the front.
  EXPECT_TRUE(xlBookMoveSheetA(book, 0, 1));
  EXPECT_EQ(xlBookGetSheetA(book, 0), sheet);
  EXPECT_EQ(xlBookSheetCountA(book), 2);
  // Hiding first is taken while sheet stays visible; hiding sheet too would leave no visible
  // sheet.
  EXPECT_TRUE(xlSheetSetHiddenA(first, SHEETSTATE_HIDDEN));
  EXPECT_FALSE(xlSheetSetHiddenA(sheet, SHEETSTATE_HIDDEN)) << "the last visible sheet stays visible";
  // first is at index 1 by now.
  EXPECT_TRUE(xlBookDelSheetA(book, 1));
  // A deleted sheet's handle finds nothing instead of freed memory.
  EXPECT_EQ(xlSheetCellTypeA(first, 0, 0), CELLTYPE_EMPTY);
  EXPECT_EQ(xlSheetNameA(first), nullptr);
}

// Handles kept after the book is released: counts read 0, writes return 0, and the error message
// says the book handle is invalid.
TEST(Book, ReleasedBookHandlesAreHarmless) {
  BookHandle book = xlCreateBookCA();
  SheetHandle sheet = xlBookAddSheetA(book, "S", 0);
  xlSheetWriteNumA(sheet, 0, 0, 1, 0);
  xlBookReleaseA(book);
  EXPECT_EQ(xlBookSheetCountA(book), 0);
  EXPECT_EQ(xlSheetWriteNumA(sheet, 0, 0, 1, 0), 0);
  EXPECT_STREQ(xlBookErrorMessageA(book), "invalid book handle");
  // Their settings read as nothing and take nothing.
  xlSheetSetZoomA(sheet, 50);
  xlSheetSetMarginLeftA(sheet, 2);
  EXPECT_EQ(xlSheetZoomA(sheet), 0);
  EXPECT_EQ(xlSheetMarginLeftA(sheet), 0.0);
  EXPECT_EQ(xlBookCalcModeA(book), 0);
}

// A picture from PNG header bytes gets id 0, and its type and bytes read back; bytes that are no
// picture get -1.
TEST(Book, PicturesKeepTheirBytesAndPlace) {
  BookHandle book = xlCreateBookCA();
  SheetHandle sheet = xlBookAddSheetA(book, "S", 0);
  // The header of a 40 x 20 PNG picture.
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x28\0\0\0\x14\x08\x02\0\0\0";
  // sizeof counts the literal's final NUL, hence - 1; the explicit length keeps the NULs inside
  // the header.
  std::string png(kPng, sizeof kPng - 1);
  int id = xlBookAddPicture2A(book, png.data(), static_cast<unsigned>(png.size()));
  ASSERT_EQ(id, 0);
  EXPECT_EQ(xlBookAddPicture2A(book, "not a picture", 13), -1);
  const char* data;
  unsigned size;
  EXPECT_EQ(xlBookGetPictureA(book, 0, &data, &size), PICTURETYPE_PNG);
  EXPECT_EQ(std::string(data, size), png);
  // Placed at row 2, column 1 with scale 2.0, so the 40 by 20 picture reads back 80 by 40.
  xlSheetSetPictureA(sheet, 2, 1, id, 2.0, 0, 0, 0);
  int rt, cl, rb, cr, w, h, ox, oy;
  EXPECT_EQ(xlSheetGetPictureA(sheet, 0, &rt, &cl, &rb, &cr, &w, &h, &ox, &oy), 0);
  EXPECT_EQ(std::vector<int>({rt, cl, w, h}), std::vector<int>({2, 1, 80, 40}));
  // Removal goes by the anchor cell (2, 1).
  EXPECT_TRUE(xlSheetRemovePictureA(sheet, 2, 1));
  EXPECT_EQ(xlSheetPictureSizeA(sheet), 0);
  xlBookReleaseA(book);
}

}  // namespace
