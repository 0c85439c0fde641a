// ExcelBook: the program's workbook object over libxl.dll. It holds the
// handles of the current book, sheet, format, font, auto-filter, filter
// column and rich string, and forwards each operation to one export of the
// library on the matching handle. Rows, columns and sheet indexes count from 0.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/text.h"

using XlHandle = uint32_t;

// The operations both builds share, on six handles. Each build's class adds
// its own operations (and the architecture build a seventh handle).
class ExcelBookBase {
 public:
  // The handles, in this order; 0 means none. They belong to the library.
  XlHandle bookHandle = 0;
  // The cell, row, column, merge, print and view operations below act on the sheet this field
  // names. It must hold a sheet of the loaded book before any of them run, since 0 names no sheet.
  XlHandle sheetHandle = 0;
  // The Format* operations act on the format named here. A handle returned by AddFormat or
  // Format(index) reaches them only once it is stored, for example through SetFormatHandle.
  XlHandle formatHandle = 0;
  // The same holds for the Font* operations: a font from AddFont, Font(index) or FormatFont is
  // edited by them only after it is stored here.
  XlHandle fontHandle = 0;
  // The AutoFilter* operations act on this handle, which AutoFilter() returns.
  XlHandle autoFilterHandle = 0;
  // The FilterColumn* operations act on this handle, which AutoFilterColumn or
  // AutoFilterColumnByIndex return.
  XlHandle filterColumnHandle = 0;

  // ---- book ------------------------------------------------------------------
  void ResetHandles();
  // CreateXlsBook makes a book in the binary .xls format and CreateXmlBook one in the .xlsx
  // format. A result of 0 means the library made none.
  XlHandle CreateXlsBook();
  XlHandle CreateXmlBook();
  // Load and Save report success as a bool. After a false result, ErrorMessage gives the library's
  // text for the failure.
  bool Load(const GbkText& fileName);
  bool Save(const GbkText& fileName);
  // tempFile defaults to std::nullopt. A value names the temporary file used while the book is
  // read.
  bool LoadUsingTempFile(const GbkText& fileName, const std::optional<GbkText>& tempFile = std::nullopt);
  bool SaveUsingTempFile(const GbkText& fileName, bool useTempFile);
  // sheetIndex, firstRow and lastRow count from 0 and default to -1. The partial forms read only
  // part of a file into the book.
  bool LoadPartially(const GbkText& fileName, int sheetIndex = -1, int firstRow = -1, int lastRow = -1);
  bool LoadPartiallyUsingTempFile(const GbkText& fileName, int sheetIndex = -1, int firstRow = -1, int lastRow = -1,
                                  const std::optional<GbkText>& tempFile = std::nullopt);
  // size is the byte count of data. LoadRawPartially adds the same sheet and row limits as
  // LoadPartially.
  bool LoadRaw(const ByteSet& data, int size);
  bool LoadRawPartially(const ByteSet& data, int size, int sheetIndex = -1, int firstRow = -1, int lastRow = -1);
  // Both parameters are outputs: data receives the saved bytes and size receives their count.
  bool SaveRaw(ByteSet& data, int& size);
  // A templateSheet of 0 adds an empty sheet, while a sheet handle makes the new sheet a copy of
  // that one.
  XlHandle AddSheet(const GbkText& name, XlHandle templateSheet = 0);
  // index counts from 0, so InsertSheet(0, ...) puts the new sheet first and moves every existing
  // sheet up by one index.
  XlHandle InsertSheet(int index, const GbkText& name, XlHandle templateSheet = 0);
  XlHandle GetSheet(int index);
  int SheetType(int index);
  // Later sheets move down one index after a deletion, so deleting in a loop should run from the
  // highest index down. For example, with three sheets, deleting 0 makes the old sheet 2 index 1.
  bool DelSheet(int index);
  // Valid sheet indexes run from 0 to SheetCount() - 1.
  int SheetCount();
  XlHandle AddFormat(XlHandle templateFormat = 0);
  XlHandle AddFont(XlHandle templateFont = 0);
  // Returns the id that FormatSetNumFormat takes and that CustomNumFormat turns back into the
  // format text.
  int AddCustomNumFormat(const GbkText& numFormat);
  GbkText CustomNumFormat(int numFormatId);
  // index runs from 0 to FormatCount() - 1. Font(index) is bounded the same way by FontCount().
  XlHandle Format(int index);
  int FormatCount();
  XlHandle Font(int index);
  int FontCount();
  // Packs a date and time into the workbook's number form. The time parts default to 0, so
  // DatePack(y, m, d) gives midnight of that day.
  double DatePack(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
  // Reverses DatePack. The four time pointers may be nullptr when the caller needs only the date.
  bool DateUnpack(double value, int& year, int& month, int& day, int* hour = nullptr, int* minute = nullptr,
                  int* second = nullptr, int* millisecond = nullptr);
  // ColorPack joins three channels into one int and ColorUnpack splits it again. The packed value
  // is what the color setters, such as FontSetColor and SetTabColor, take.
  int ColorPack(int red, int green, int blue);
  void ColorUnpack(int color, int& red, int& green, int& blue);
  int ActiveSheet();
  void SetActiveSheet(int index);
  int PictureSize();
  // index runs from 0 to PictureSize() - 1. data and size receive the picture bytes and their
  // count.
  int GetPicture(int index, ByteSet& data, int& size);
  // AddPicture and AddPicture2 return the picture id that SetPicture and SetPicture2 place on a
  // sheet.
  int AddPicture(const GbkText& fileName);
  int AddPicture2(const ByteSet& data, int size);
  // Returns the font name and writes its size into fontSize.
  GbkText DefaultFont(int& fontSize);
  void SetDefaultFont(const GbkText& fontName, int fontSize);
  bool RefR1C1();
  void SetRefR1C1(bool on);
  bool RgbMode();
  void SetRgbMode(bool on);
  int Version();
  int BiffVersion();
  bool IsDate1904();
  void SetDate1904(bool on);
  bool IsTemplate();
  void SetTemplate(bool on);
  bool SetLocale(const GbkText& locale);
  GbkText ErrorMessage();
  // Destroying an ExcelBook releases nothing, so the book lives until this call. Copies share the
  // handle values, so Release through one copy ends the book that every copy names. Afterwards the
  // stored handles no longer name live objects.
  void Release();

  // ---- cells of the current sheet ---------------------------------------------
  int CellType(int row, int col);
  bool IsFormula(int row, int col);
  XlHandle CellFormat(int row, int col);
  void SetCellFormat(int row, int col, XlHandle format);
  // format may be nullptr. Otherwise it receives the handle of the cell's format, which can be
  // stored in formatHandle for inspection.
  GbkText ReadStr(int row, int col, XlHandle* format = nullptr);
  // The cell's kind is written into cellType beside the returned text.
  GbkText ReadCellText(int row, int col, int& cellType);
  bool WriteStr(int row, int col, const GbkText& text, XlHandle format = 0);
  bool WriteCellText(int row, int col, const GbkText& text, XlHandle format = 0);
  double ReadNum(int row, int col, XlHandle* format = nullptr);
  bool WriteNum(int row, int col, double value, XlHandle format = 0);
  bool ReadBool(int row, int col, XlHandle* format = nullptr);
  bool WriteBool(int row, int col, bool value, XlHandle format = 0);
  bool ReadBlank(int row, int col, XlHandle* format = nullptr);
  // Unlike the other writers, format has no default here, because a blank cell holds nothing but
  // its format.
  bool WriteBlank(int row, int col, XlHandle format);
  GbkText ReadFormula(int row, int col, XlHandle* format = nullptr);
  bool WriteFormula(int row, int col, const GbkText& formula, XlHandle format = 0);
  // The target range is inclusive at both ends. withFormat also copies the source cell's format.
  void CopyFormulaToRange(int sourceRow, int sourceCol, int firstRow, int firstCol, int lastRow, int lastCol,
                          bool withFormat);
  // value is written together with the formula as its result.
  bool WriteFormulaNum(int row, int col, const GbkText& formula, double value, XlHandle format = 0);
  bool WriteFormulaStr(int row, int col, const GbkText& formula, const GbkText& value, XlHandle format = 0);
  bool WriteFormulaBool(int row, int col, const GbkText& formula, bool value, XlHandle format = 0);
  GbkText ReadComment(int row, int col);
  void WriteComment(int row, int col, const GbkText& text, const std::optional<GbkText>& author = std::nullopt,
                    int width = 129, int height = 75);
  void RemoveComment(int row, int col);
  bool IsDate(int row, int col);
  int ReadError(int row, int col);
  void WriteError(int row, int col, int errorCode, XlHandle format = 0);

  // ---- rows, columns, merges, pictures, breaks, groups ------------------------
  double ColWidth(int col);
  double RowHeight(int row);
  int ColWidthPx(int col);
  int RowHeightPx(int row);
  // firstCol and lastCol are inclusive, so SetCol(2, 4, ...) sets the three columns C, D and E (0,
  // 1 and 2 being A, B and C).
  bool SetCol(int firstCol, int lastCol, double width, XlHandle format, bool hidden);
  bool SetRow(int row, double height, XlHandle format, bool hidden);
  bool RowHidden(int row);
  bool SetRowHidden(int row, bool hidden);
  bool ColHidden(int col);
  bool SetColHidden(int col, bool hidden);
  // Looks up the merged area that contains (row, col) and writes its bounds into the four outputs.
  bool GetMerge(int row, int col, int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  bool SetMerge(int firstRow, int lastRow, int firstCol, int lastCol);
  bool DelMerge(int row, int col);
  int MergeSize();
  // index runs from 0 to MergeSize() - 1. Merge reads that area and DelMergeByIndex removes it.
  bool Merge(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  bool DelMergeByIndex(int index);
  int SheetPictureSize();
  // index runs from 0 to SheetPictureSize() - 1. The result is the picture id, and the outputs
  // give where the picture sits and its size.
  int SheetGetPicture(int index, int& topRow, int& leftCol, int& bottomRow, int& rightCol, int& width, int& height,
                      int& offsetX, int& offsetY);
  // pictureId is one that AddPicture or AddPicture2 returned. SetPicture sizes by scale, where 1.0
  // keeps the picture's size; SetPicture2 takes width and height instead.
  void SetPicture(int row, int col, int pictureId, double scale = 1.0, int offsetX = 0, int offsetY = 0,
                  int position = 0);
  void SetPicture2(int row, int col, int pictureId, int width = -1, int height = -1, int offsetX = 0, int offsetY = 0,
                   int position = 0);
  int GetHorPageBreak(int index);
  int GetHorPageBreakSize();
  int GetVerPageBreak(int index);
  int GetVerPageBreakSize();
  bool SetHorPageBreak(int row, bool on);
  bool SetVerPageBreak(int col, bool on);
  void Split(int row, int col);
  bool SplitInfo(int& row, int& col);
  bool GroupRows(int firstRow, int lastRow, bool collapsed);
  bool GroupCols(int firstCol, int lastCol, bool collapsed);
  bool GroupSummaryBelow();
  void SetGroupSummaryBelow(bool on);
  bool GroupSummaryRight();
  void SetGroupSummaryRight(bool on);
  // The defaults span the whole .xlsx grid: rows 0 to 1048575 make 1048576 rows and columns 0 to
  // 16383 make 16384, so Clear() with no arguments covers every cell of the current sheet.
  void Clear(int firstRow = 0, int lastRow = 1048575, int firstCol = 0, int lastCol = 16383);
  bool CopyCell(int sourceRow, int sourceCol, int destRow, int destCol);
  bool CopyCellByMode(int sourceRow, int sourceCol, int destRow, int destCol, int mode);
  void CopyRange(int firstRow, int firstCol, int lastRow, int lastCol, int destRow, int destCol, int mode);
  int FirstRow();
  int LastRow();
  int LastUsedRow();
  int FirstCol();
  int LastCol();
  int LastUsedCol();
  // Moves (row, col) to the sheet's next stored cell in row order (row -1:
  // its first); false after the last.
  bool NextCell(int& row, int& col);
  // Returns the used range's address text and writes its bounds into the four outputs.
  GbkText UsedRangeAddress(int& firstRow, int& firstCol, int& lastRow, int& lastCol);

  // ---- view, print and page layout -------------------------------------------
  bool DisplayGridlines();
  void SetDisplayGridlines(bool on);
  bool PrintGridlines();
  void SetPrintGridlines(bool on);
  int Zoom();
  void SetZoom(int zoom);
  int PrintZoom();
  int SetPrintZoom(int zoom);
  int GetPrintFit(int& pagesWide, int& pagesTall);
  int SetPrintFit(int pagesWide = 1, int pagesTall = 1);
  bool Landscape();
  void SetLandscape(bool on);
  int Paper();
  void SetPaper(int paper);
  // Every parameter defaults to std::nullopt, so a caller names only what it passes; for example,
  // SetPageLayout(true) gives landscape alone. pagesWide and pagesTall pair up like the two values
  // of SetPrintFit.
  int SetPageLayout(std::optional<bool> landscape = std::nullopt, std::optional<int> paper = std::nullopt,
                    std::optional<int> printZoom = std::nullopt, std::optional<int> pagesWide = std::nullopt,
                    std::optional<int> pagesTall = std::nullopt);
  void SetMargins(std::optional<double> top = std::nullopt, std::optional<double> bottom = std::nullopt,
                  std::optional<double> left = std::nullopt, std::optional<double> right = std::nullopt,
                  std::optional<bool> hCenter = std::nullopt, std::optional<bool> vCenter = std::nullopt);
  bool SetHeaderFooter(const std::optional<GbkText>& header = std::nullopt,
                       std::optional<double> headerMargin = std::nullopt,
                       const std::optional<GbkText>& footer = std::nullopt,
                       std::optional<double> footerMargin = std::nullopt);
  // The area and repeat bounds come in first/last pairs of rows and columns, counted from 0 like
  // every other sheet position.
  void SetPrintOptions(std::optional<int> areaFirstRow = std::nullopt, std::optional<int> areaLastRow = std::nullopt,
                       std::optional<int> areaFirstCol = std::nullopt, std::optional<int> areaLastCol = std::nullopt,
                       std::optional<int> repeatFirstRow = std::nullopt, std::optional<int> repeatLastRow = std::nullopt,
                       std::optional<int> repeatFirstCol = std::nullopt, std::optional<int> repeatLastCol = std::nullopt,
                       std::optional<bool> printGridlines = std::nullopt,
                       std::optional<bool> printHeadings = std::nullopt);
  GbkText Header();
  bool SetHeader(const std::optional<GbkText>& header, double margin = 0.5);
  double HeaderMargin();
  GbkText Footer();
  bool SetFooter(const std::optional<GbkText>& footer, double margin = 0.5);
  double FooterMargin();
  bool HCenter();
  void SetHCenter(bool on);
  bool VCenter();
  void SetVCenter(bool on);
  double MarginLeft();
  void SetMarginLeft(double margin);
  double MarginRight();
  void SetMarginRight(double margin);
  double MarginTop();
  void SetMarginTop(double margin);
  double MarginBottom();
  void SetMarginBottom(double margin);
  bool PrintRowCol();
  void SetPrintRowCol(bool on);
  bool PrintRepeatRows(int& firstRow, int& lastRow);
  void SetPrintRepeatRows(int firstRow, int lastRow);
  int PrintRepeatCols(int& firstCol, int& lastCol);
  void SetPrintRepeatCols(int firstCol, int lastCol);
  // The four bounds are outputs. ClearPrintArea removes what SetPrintArea set.
  bool PrintArea(int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  void SetPrintArea(int firstRow, int lastRow, int firstCol, int lastCol);
  void ClearPrintRepeats();
  void ClearPrintArea();

  // ---- named ranges, tables, hyperlinks, filters, sheet settings ------------
  bool GetNamedRange(const GbkText& name, int& firstRow, int& lastRow, int& firstCol, int& lastCol, int scopeId = -2,
                     int* hidden = nullptr);
  bool SetNamedRange(const GbkText& name, int firstRow, int lastRow, int firstCol, int lastCol, int scopeId = -2);
  bool DelNamedRange(const GbkText& name, int scopeId = -2);
  int NamedRangeSize();
  // index runs from 0 to NamedRangeSize() - 1. The name is returned, and the bounds, scope and
  // hidden state are written out.
  GbkText NamedRange(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol, int* scopeId = nullptr,
                     int* hidden = nullptr);
  int TableSize();
  // index runs from 0 to TableSize() - 1. headerRowCount and totalsRowCount give how many rows of
  // the bounds are header rows and totals rows.
  GbkText Table(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol, int& headerRowCount,
                int& totalsRowCount);
  int HyperlinkSize();
  // index runs from 0 to HyperlinkSize() - 1. The link text is returned and the range it covers is
  // written out.
  GbkText Hyperlink(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  bool DelHyperlink(int index);
  void AddHyperlink(const GbkText& link, int firstRow, int lastRow, int firstCol, int lastCol);
  // The AutoFilter* calls reach the returned handle only after it is stored in autoFilterHandle.
  XlHandle AutoFilter();
  void ApplyFilter();
  void RemoveFilter();
  GbkText Name();
  void SetName(const GbkText& name);
  bool Protect();
  void SetProtect(bool on);
  void SetProtectEx(bool on, const std::optional<GbkText>& password = std::nullopt, int enhancedProtection = -1);
  int Hidden();
  bool SetHidden(int state = 1);
  // Writes the top-left cell of the view into row and col, counted from 0.
  void GetTopLeftView(int& row, int& col);
  void SetTopLeftView(int row, int col);
  bool RightToLeft();
  void SetRightToLeft(bool on);
  void SetAutoFitArea(int firstRow, int firstCol, int lastRow = -1, int lastCol = -1);
  // Parses an A1-style address into 0-based indexes, so "B3" gives row 2 and col 1. The two
  // optional pointers receive whether each part is relative, that is, written without $.
  void AddrToRowCol(const GbkText& address, int& row, int& col, bool* rowRelative = nullptr,
                    bool* colRelative = nullptr);
  // Reverses AddrToRowCol: (2, 1) with both flags true gives "B3", and with both flags false gives
  // "$B$3".
  GbkText RowColToAddr(int row, int col, bool rowRelative, bool colRelative);
  void SetTabColor(int color);
  void SetTabRgbColor(int red, int green, int blue);
  bool AddIgnoredError(int firstRow, int firstCol, int lastRow, int lastCol, int errorKind);

  // ---- formats ----------------------------------------------------------------
  XlHandle FormatFont();
  bool FormatSetFont(XlHandle font);
  int FormatNumFormat();
  // numFormatId is a built-in id or one returned by AddCustomNumFormat. FormatNumFormat reads it
  // back.
  void FormatSetNumFormat(int numFormatId);
  // All six parts default to std::nullopt, so a call names just the parts it sets; for example,
  // FormatSetAlignment(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true) gives wrap
  // alone.
  XlHandle FormatSetAlignment(std::optional<int> alignH = std::nullopt, std::optional<int> alignV = std::nullopt,
                              std::optional<int> indent = std::nullopt, std::optional<int> rotation = std::nullopt,
                              std::optional<bool> wrap = std::nullopt, std::optional<bool> shrinkToFit = std::nullopt);
  int FormatAlignH();
  void FormatSetAlignH(int align);
  int FormatAlignV();
  void FormatSetAlignV(int align);
  bool FormatWrap();
  void FormatSetWrap(bool on);
  int FormatRotation();
  bool FormatSetRotation(int rotation);
  int FormatIndent();
  void FormatSetIndent(int indent);
  bool FormatShrinkToFit();
  void FormatSetShrinkToFit(bool on);
  void FormatSetBorder(int style = 1);
  // Styles and colors come in pairs: one pair for all sides, then one for each side and the
  // diagonal. All default to std::nullopt, so a call passes only the pairs it uses.
  XlHandle FormatSetBorders(std::optional<int> style = std::nullopt, std::optional<int> color = std::nullopt,
                            std::optional<int> topStyle = std::nullopt, std::optional<int> topColor = std::nullopt,
                            std::optional<int> bottomStyle = std::nullopt, std::optional<int> bottomColor = std::nullopt,
                            std::optional<int> leftStyle = std::nullopt, std::optional<int> leftColor = std::nullopt,
                            std::optional<int> rightStyle = std::nullopt, std::optional<int> rightColor = std::nullopt,
                            std::optional<int> diagonal = std::nullopt, std::optional<int> diagonalStyle = std::nullopt,
                            std::optional<int> diagonalColor = std::nullopt);
  void FormatSetBorderColor(int color);
  int FormatBorderLeft();
  void FormatSetBorderLeft(int style = 1);
  int FormatBorderRight();
  void FormatSetBorderRight(int style = 1);
  int FormatBorderTop();
  void FormatSetBorderTop(int style = 1);
  int FormatBorderBottom();
  void FormatSetBorderBottom(int style = 1);
  int FormatBorderLeftColor();
  void FormatSetBorderLeftColor(int color);
  int FormatBorderRightColor();
  void FormatSetBorderRightColor(int color);
  int FormatBorderTopColor();
  void FormatSetBorderTopColor(int color);
  int FormatBorderBottomColor();
  void FormatSetBorderBottomColor(int color);
  int FormatBorderDiagonal();
  void FormatSetBorderDiagonal(int diagonal);
  int FormatBorderDiagonalStyle();
  void FormatSetBorderDiagonalStyle(int style);
  int FormatBorderDiagonalColor();
  void FormatSetBorderDiagonalColor(int color);
  int FormatFillPattern();
  void FormatSetFillPattern(int pattern);
  // pattern and the two colors shape the fill. locked and hidden are the flags that FormatLocked
  // and FormatHidden read, and they take effect only on a protected sheet.
  XlHandle FormatSetFill(std::optional<int> pattern = std::nullopt, std::optional<int> foreground = std::nullopt,
                         std::optional<int> background = std::nullopt, std::optional<bool> locked = std::nullopt,
                         std::optional<bool> hidden = std::nullopt);
  int FormatPatternForegroundColor();
  void FormatSetPatternForegroundColor(int color);
  int FormatPatternBackgroundColor();
  void FormatSetPatternBackgroundColor(int color);
  bool FormatLocked();
  void FormatSetLocked(bool on);
  bool FormatHidden();
  void FormatSetHidden(bool on);

  // ---- fonts ------------------------------------------------------------------
  int FontSize();
  void FontSetSize(int size);
  bool FontItalic();
  void FontSetItalic(bool on);
  bool FontStrikeOut();
  void FontSetStrikeOut(bool on);
  int FontColor();
  void FontSetColor(int color);
  bool FontBold();
  void FontSetBold(bool on);
  int FontScript();
  void FontSetScript(int script);
  int FontUnderline();
  void FontSetUnderline(int underline);
  GbkText FontName();
  int FontSetName(const GbkText& name);
  // Like the other setters with optional parameters, every part defaults to std::nullopt, so
  // FontSetAll(std::nullopt, 12) names only the size.
  void FontSetAll(const std::optional<GbkText>& name = std::nullopt, std::optional<int> size = std::nullopt,
                  std::optional<int> color = std::nullopt, std::optional<bool> bold = std::nullopt,
                  std::optional<bool> italic = std::nullopt, std::optional<int> underline = std::nullopt,
                  std::optional<bool> strikeOut = std::nullopt, std::optional<int> script = std::nullopt);

  // ---- auto-filters and filter columns ---------------------------------------
  bool AutoFilterGetRef(int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  void AutoFilterSetRef(int firstRow, int lastRow, int firstCol, int lastCol);
  // AutoFilterColumn takes a column id, while AutoFilterColumnByIndex takes an index from 0 to
  // AutoFilterColumnSize() - 1. Both return a handle to store in filterColumnHandle.
  XlHandle AutoFilterColumn(int columnId);
  int AutoFilterColumnSize();
  XlHandle AutoFilterColumnByIndex(int index);
  bool AutoFilterGetSortRange(int& firstRow, int& lastRow, int& firstCol, int& lastCol);
  // Writes out the sort column's index and direction. AutoFilterSetSort sets the same two values.
  bool AutoFilterGetSort(int& columnIndex, bool& descending);
  bool AutoFilterSetSort(int columnIndex, bool descending);
  int FilterColumnIndex();
  int FilterColumnFilterType();
  int FilterColumnFilterSize();
  // index runs from 0 to FilterColumnFilterSize() - 1. FilterColumnAddFilter adds one more value
  // to that list.
  GbkText FilterColumnFilter(int index);
  void FilterColumnAddFilter(const GbkText& value);
  // The three parameters are outputs. FilterColumnSetTop10 takes the same three as inputs.
  bool FilterColumnGetTop10(double& value, bool& top, int& percent);
  void FilterColumnSetTop10(double value, bool top, int percent);
  // Holds two conditions joined by andOp. FilterColumnSetCustomFilter sets a single condition, and
  // the Ex form sets both conditions with the join.
  bool FilterColumnGetCustomFilter(int& operator1, GbkText& value1, int& operator2, GbkText& value2, bool& andOp);
  void FilterColumnSetCustomFilter(int op, const GbkText& value);
  void FilterColumnSetCustomFilterEx(int operator1, const GbkText& value1, int operator2, const GbkText& value2,
                                     bool andOp);
  void FilterColumnClear();
  void Placeholder1();

  // ---- data validation, pictures, sheets --------------------------------------
  void AddDataValidation(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                         const GbkText& value1, const GbkText& value2);
  void AddDataValidationEx(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                           const GbkText& value1, const GbkText& value2, bool allowBlank = false,
                           bool hideDropDown = false, bool showInputMessage = false, bool showErrorMessage = false,
                           const std::optional<GbkText>& promptTitle = std::nullopt,
                           const std::optional<GbkText>& prompt = std::nullopt,
                           const std::optional<GbkText>& errorTitle = std::nullopt,
                           const std::optional<GbkText>& error = std::nullopt, int errorStyle = 0);
  void AddDataValidationDouble(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol, double value1,
                               double value2);
  void AddDataValidationDoubleEx(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol, double value1,
                                 double value2, bool allowBlank = false, bool hideDropDown = false,
                                 bool showInputMessage = false, bool showErrorMessage = false,
                                 const std::optional<GbkText>& promptTitle = std::nullopt,
                                 const std::optional<GbkText>& prompt = std::nullopt,
                                 const std::optional<GbkText>& errorTitle = std::nullopt,
                                 const std::optional<GbkText>& error = std::nullopt, int errorStyle = 0);
  void RemoveDataValidations();
  int AddPictureAsLink(const GbkText& fileName, bool insert);
  // Both indexes count from 0.
  int MoveSheet(int sourceIndex, int destIndex);
  void Placeholder2();
  int LoadWithoutEmptyCells(const GbkText& fileName);
  void Placeholder3();
  int LoadInfo(const GbkText& fileName);
  GbkText SheetNameAt(int index);
  void Placeholder4();

  // ---- handle setters -----------------------------------------------------------
  void SetBookHandle(XlHandle handle);
  void SetSheetHandle(XlHandle handle);
  void SetFormatHandle(XlHandle handle);
  void SetFontHandle(XlHandle handle);
  void SetAutoFilterHandle(XlHandle handle);
  void SetFilterColumnHandle(XlHandle handle);

  // ---- rich text, pictures, calculation -----------------------------------------

  // ---- routines of the class (no operations of their own) -----------------------
  // Kind of a text written into a cell (0 blank, 1 string, 2 logical, 3
  // formula, 4 number, 5 date); may rewrite the text to what is written.
  static int ClassifyCellText(GbkText& text);
  // Takes the text by const reference, so unlike ClassifyCellText it cannot rewrite it.
  static bool IsNumericText(const GbkText& text);
  // Days from 1900-01-01 plus 2, as a workbook counts dates.
  static double ExcelDateSerial(double oleDate);
  // Formats oleDate by the picture text. Like the routines around it, it is static and needs no
  // book.
  static GbkText FormatDatePicture(double oleDate, const GbkText& picture);
  // These three count from 1 while the sheet operations count from 0, so a sheet position (row,
  // col) is passed as (row + 1, col + 1).
  static GbkText RangeAddress(int firstRow, int firstCol, int lastRow, int lastCol);  // counted from 1
  static GbkText CellAddress(int row, int col);                                         // counted from 1
  static GbkText ColumnLetters(int col);                                                // counted from 1
};

// The architecture build's workbook object: seven handles (the rich string
// last), the library write-out, and the operations that build alone has.
class ExcelBook : public ExcelBookBase {
 public:
  // The RichString* operations act on this handle. Handles from AddRichString and ReadRichStr
  // reach them only once stored here, for example through SetRichStringHandle.
  XlHandle richStringHandle = 0;

  // Destroying releases nothing; copying copies the handle values.
  ~ExcelBook();
  ExcelBook(const ExcelBook&) = default;
  ExcelBook& operator=(const ExcelBook&) = default;
  // Writes libxl.dll into the program folder when it is missing there or of
  // another size than the copy the program carries.
  ExcelBook();

  // Bounds are inclusive and count from 0, and format applies to each filled cell.
  void FillRangeText(int firstRow, int firstCol, int lastRow, int lastCol, const GbkText& text, XlHandle format);
  bool InsertCol(int firstCol, int lastCol);
  // Bounds are inclusive, so InsertRow(2, 3) works on two rows. The KeepRanges forms below take
  // the same bounds.
  bool InsertRow(int firstRow, int lastRow);
  bool RemoveCol(int firstCol, int lastCol);
  bool RemoveRow(int firstRow, int lastRow);
  bool InsertColAndKeepRanges(int firstCol, int lastCol);
  bool InsertRowAndKeepRanges(int firstRow, int lastRow);
  bool RemoveColAndKeepRanges(int firstCol, int lastCol);
  bool RemoveRowAndKeepRanges(int firstRow, int lastRow);
  void SetRichStringHandle(XlHandle handle);
  void Placeholder5();
  // WriteRichStr takes its rich string as a parameter rather than reading richStringHandle, so a
  // string built through the RichString* calls must be passed to it explicitly.
  XlHandle AddRichString();
  XlHandle ReadRichStr(int row, int col, XlHandle* format = nullptr);
  int WriteRichStr(int row, int col, XlHandle richString, XlHandle format = 0);
  XlHandle RichStringAddFont();
  int RichStringAddText(const GbkText& text, XlHandle font = 0);
  // index runs from 0 to RichStringTextSize() - 1. font, when not nullptr, receives that piece's
  // font.
  GbkText RichStringGetText(int index, XlHandle* font = nullptr);
  int RichStringTextSize();
  // RemovePicture works by cell position and RemovePictureByIndex by an index counted from 0.
  int RemovePicture(int row, int col);
  int RemovePictureByIndex(int index);
  int CalcMode();
  void SetCalcMode(int mode);
};

// The HVAC/power build's workbook object: six handles, no write-out (the
// library must already lie beside the program), inserts and removals with
// the range switch the library's export takes as its fourth parameter.
class ExcelBookHvac : public ExcelBookBase {
 public:
  // No write-out happens here, so libxl.dll must already lie beside the program before any
  // operation runs.
  ExcelBookHvac() = default;
  ~ExcelBookHvac();
  ExcelBookHvac(const ExcelBookHvac&) = default;
  ExcelBookHvac& operator=(const ExcelBookHvac&) = default;

  // updateRanges is the switch passed through as the export's fourth parameter. Bounds are
  // inclusive and count from 0.
  bool InsertCol(int firstCol, int lastCol, bool updateRanges);
  bool InsertRow(int firstRow, int lastRow, bool updateRanges);
  bool RemoveCol(int firstCol, int lastCol, bool updateRanges);
  bool RemoveRow(int firstRow, int lastRow, bool updateRanges);
};
