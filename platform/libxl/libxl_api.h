// C interface of the workbook library libxl.dll: ANSI entry points (code page
// 936, read as GB18030, so every character passes) on opaque 32-bit handles.
// Rows, columns and sheet indexes count from 0; the
// last row and column limits lie one past the last cell.
#pragma once
#include <cstdint>

#ifndef XLAPI
// extern "C" keeps the entry point names unmangled, and default visibility exports them even when
// the rest of the library is built with hidden symbols. The #ifndef lets a build that defines
// XLAPI beforehand use its own prefix.
#define XLAPI extern "C" __attribute__((visibility("default")))
#endif

// Every handle is a plain 32-bit integer, the same size on any platform. Since all seven are
// typedefs of one type, the compiler accepts any handle where another is expected, so mixing them
// up is not caught at build time.
typedef uint32_t BookHandle;
typedef uint32_t SheetHandle;
typedef uint32_t FormatHandle;
typedef uint32_t FontHandle;
typedef uint32_t AutoFilterHandle;
typedef uint32_t FilterColumnHandle;
typedef uint32_t RichStringHandle;

// Cell types.
enum { CELLTYPE_EMPTY = 0, CELLTYPE_NUMBER = 1, CELLTYPE_STRING = 2, CELLTYPE_BOOLEAN = 3,
       CELLTYPE_BLANK = 4, CELLTYPE_ERROR = 5 };
// Error codes of error cells (the values workbook files store).
enum { ERRORTYPE_NULL = 0x0, ERRORTYPE_DIV_0 = 0x7, ERRORTYPE_VALUE = 0xF, ERRORTYPE_REF = 0x17,
       // The first seven match the codes that kErrorValues in formula.h pairs with their texts,
       // for example 0x07 with #DIV/0!. ERRORTYPE_NOERROR (0xFF) is none of them, and
       // ErrorValueText would show it as #N/A.
       ERRORTYPE_NAME = 0x1D, ERRORTYPE_NUM = 0x24, ERRORTYPE_NA = 0x2A, ERRORTYPE_NOERROR = 0xFF };
// Sheet states and sheet types.
enum { SHEETSTATE_VISIBLE = 0, SHEETSTATE_HIDDEN = 1, SHEETSTATE_VERYHIDDEN = 2 };
// xlBookSheetTypeA reports one of these for a sheet index, and xlSheetHiddenA and
// xlSheetSetHiddenA use the state values.
enum { SHEETTYPE_SHEET = 0, SHEETTYPE_CHART = 1, SHEETTYPE_UNKNOWN = 2 };
// Picture types returned by xlBookGetPictureA.
enum { PICTURETYPE_PNG = 0, PICTURETYPE_JPEG = 1, PICTURETYPE_GIF = 2, PICTURETYPE_WMF = 3,
       PICTURETYPE_DIB = 4, PICTURETYPE_EMF = 5, PICTURETYPE_PICT = 6, PICTURETYPE_TIFF = 7,
       // PICTURETYPE_ERROR lies apart from the formats numbered 0 to 7.
       PICTURETYPE_ERROR = 0xFF };
// Scope of a named range: the whole book, or a sheet index from 0.
enum { SCOPE_UNDEFINED = -2, SCOPE_WORKBOOK = -1 };

// Books.
XLAPI BookHandle xlCreateBookCA(void);
XLAPI BookHandle xlCreateXMLBookCA(void);
// File names, like all text of this interface, are char strings in the code page named at the top.
XLAPI int xlBookLoadA(BookHandle book, const char* fileName);
XLAPI int xlBookSaveA(BookHandle book, const char* fileName);
// Loading names a temporary file, while saving only takes a flag saying whether to use one.
XLAPI int xlBookLoadUsingTempFileA(BookHandle book, const char* fileName, const char* tempFile);
XLAPI int xlBookSaveUsingTempFileA(BookHandle book, const char* fileName, int useTempFile);
// Partial loads name one sheet by its index from 0 plus a first and a last row.
XLAPI int xlBookLoadPartiallyA(BookHandle book, const char* fileName, int sheetIndex, int firstRow, int lastRow);
XLAPI int xlBookLoadPartiallyUsingTempFileA(BookHandle book, const char* fileName, int sheetIndex,
                                             int firstRow, int lastRow, const char* tempFile);
XLAPI int xlBookLoadWithoutEmptyCellsA(BookHandle book, const char* fileName);
XLAPI int xlBookLoadInfoA(BookHandle book, const char* fileName);
// Raw loads read a workbook from a memory buffer of size bytes instead of a file.
XLAPI int xlBookLoadRawA(BookHandle book, const char* data, unsigned size);
XLAPI int xlBookLoadRawPartiallyA(BookHandle book, const char* data, unsigned size, int sheetIndex,
                                  int firstRow, int lastRow);
// The saved bytes come back through *data and their count through *size, so the caller passes the
// addresses of its own pointer and length.
XLAPI int xlBookSaveRawA(BookHandle book, const char** data, unsigned* size);
XLAPI SheetHandle xlBookAddSheetA(BookHandle book, const char* name, SheetHandle initSheet);
XLAPI SheetHandle xlBookInsertSheetA(BookHandle book, int index, const char* name, SheetHandle initSheet);
XLAPI SheetHandle xlBookGetSheetA(BookHandle book, int index);
XLAPI const char* xlBookGetSheetNameA(BookHandle book, int index);
XLAPI int xlBookSheetTypeA(BookHandle book, int index);
// Source and destination are both sheet indexes counted from 0.
XLAPI int xlBookMoveSheetA(BookHandle book, int srcIndex, int dstIndex);
XLAPI int xlBookDelSheetA(BookHandle book, int index);
XLAPI int xlBookSheetCountA(BookHandle book);
XLAPI FormatHandle xlBookAddFormatA(BookHandle book, FormatHandle initFormat);
XLAPI FontHandle xlBookAddFontA(BookHandle book, FontHandle initFont);
XLAPI RichStringHandle xlBookAddRichStringA(BookHandle book);
XLAPI int xlBookAddCustomNumFormatA(BookHandle book, const char* customNumFormat);
XLAPI const char* xlBookCustomNumFormatA(BookHandle book, int fmt);
XLAPI FormatHandle xlBookFormatA(BookHandle book, int index);
XLAPI int xlBookFormatSizeA(BookHandle book);
XLAPI FontHandle xlBookFontA(BookHandle book, int index);
XLAPI int xlBookFontSizeA(BookHandle book);
// DatePack folds a date and time, down to milliseconds, into one double, and DateUnpack writes the
// parts back through seven pointers.
XLAPI double xlBookDatePackA(BookHandle book, int year, int month, int day, int hour, int min, int sec, int msec);
XLAPI int xlBookDateUnpackA(BookHandle book, double value, int* year, int* month, int* day, int* hour,
                            int* min, int* sec, int* msec);
// ColorPack turns red, green and blue into one int, which ColorUnpack splits back through three
// pointers.
XLAPI int xlBookColorPackA(BookHandle book, int red, int green, int blue);
XLAPI void xlBookColorUnpackA(BookHandle book, int color, int* red, int* green, int* blue);
XLAPI int xlBookActiveSheetA(BookHandle book);
XLAPI void xlBookSetActiveSheetA(BookHandle book, int index);
XLAPI int xlBookPictureSizeA(BookHandle book);
// Book pictures are counted by xlBookPictureSizeA and read by index; the bytes come back through
// *data and *size.
XLAPI int xlBookGetPictureA(BookHandle book, int index, const char** data, unsigned* size);
XLAPI int xlBookAddPictureA(BookHandle book, const char* fileName);
XLAPI int xlBookAddPicture2A(BookHandle book, const char* data, unsigned size);
XLAPI int xlBookAddPictureAsLinkA(BookHandle book, const char* fileName, int insert);
// Returns the font name and writes the size through fontSize.
XLAPI const char* xlBookDefaultFontA(BookHandle book, int* fontSize);
XLAPI void xlBookSetDefaultFontA(BookHandle book, const char* fontName, int fontSize);
XLAPI int xlBookRefR1C1A(BookHandle book);
XLAPI void xlBookSetRefR1C1A(BookHandle book, int refR1C1);
XLAPI int xlBookRgbModeA(BookHandle book);
XLAPI void xlBookSetRgbModeA(BookHandle book, int rgbMode);
XLAPI int xlBookCalcModeA(BookHandle book);
XLAPI void xlBookSetCalcModeA(BookHandle book, int calcMode);
XLAPI int xlBookVersionA(BookHandle book);
XLAPI int xlBookBiffVersionA(BookHandle book);
XLAPI int xlBookIsDate1904A(BookHandle book);
XLAPI void xlBookSetDate1904A(BookHandle book, int date1904);
XLAPI int xlBookIsTemplateA(BookHandle book);
XLAPI void xlBookSetTemplateA(BookHandle book, int tmpl);
XLAPI int xlBookSetLocaleA(BookHandle book, const char* locale);
XLAPI const char* xlBookErrorMessageA(BookHandle book);
XLAPI void xlBookReleaseA(BookHandle book);

// Cells.
XLAPI int xlSheetCellTypeA(SheetHandle sheet, int row, int col);
// CellTypeA reports one of the CELLTYPE values, while IsFormulaA answers separately whether the
// cell holds a formula.
XLAPI int xlSheetIsFormulaA(SheetHandle sheet, int row, int col);
XLAPI FormatHandle xlSheetCellFormatA(SheetHandle sheet, int row, int col);
XLAPI void xlSheetSetCellFormatA(SheetHandle sheet, int row, int col, FormatHandle format);
// Each read call can also return the cell's format through its format pointer.
XLAPI const char* xlSheetReadStrA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteStrA(SheetHandle sheet, int row, int col, const char* value, FormatHandle format);
XLAPI RichStringHandle xlSheetReadRichStrA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteRichStrA(SheetHandle sheet, int row, int col, RichStringHandle richString, FormatHandle format);
XLAPI double xlSheetReadNumA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteNumA(SheetHandle sheet, int row, int col, double value, FormatHandle format);
XLAPI int xlSheetReadBoolA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteBoolA(SheetHandle sheet, int row, int col, int value, FormatHandle format);
XLAPI int xlSheetReadBlankA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteBlankA(SheetHandle sheet, int row, int col, FormatHandle format);
XLAPI const char* xlSheetReadFormulaA(SheetHandle sheet, int row, int col, FormatHandle* format);
XLAPI int xlSheetWriteFormulaA(SheetHandle sheet, int row, int col, const char* value, FormatHandle format);
// Besides the expression, the Num, Str and Bool variants each take a value of that one type.
XLAPI int xlSheetWriteFormulaNumA(SheetHandle sheet, int row, int col, const char* expr, double value, FormatHandle format);
XLAPI int xlSheetWriteFormulaStrA(SheetHandle sheet, int row, int col, const char* expr, const char* value, FormatHandle format);
XLAPI int xlSheetWriteFormulaBoolA(SheetHandle sheet, int row, int col, const char* expr, int value, FormatHandle format);
XLAPI const char* xlSheetReadCommentA(SheetHandle sheet, int row, int col);
// value and author are text in the interface code page; width and height give the comment's size.
XLAPI void xlSheetWriteCommentA(SheetHandle sheet, int row, int col, const char* value, const char* author, int width, int height);
XLAPI void xlSheetRemoveCommentA(SheetHandle sheet, int row, int col);
XLAPI int xlSheetIsDateA(SheetHandle sheet, int row, int col);
// Error cells are read and written by the ERRORTYPE codes above.
XLAPI int xlSheetReadErrorA(SheetHandle sheet, int row, int col);
XLAPI void xlSheetWriteErrorA(SheetHandle sheet, int row, int col, int error, FormatHandle format);

// Rows, columns, merges, pictures, breaks, groups.
XLAPI double xlSheetColWidthA(SheetHandle sheet, int col);
XLAPI double xlSheetRowHeightA(SheetHandle sheet, int row);
XLAPI int xlSheetColWidthPxA(SheetHandle sheet, int col);
XLAPI int xlSheetRowHeightPxA(SheetHandle sheet, int row);
// Columns are set as a run from colFirst to colLast, each with width, format and hidden flag; rows
// are set one at a time.
XLAPI int xlSheetSetColA(SheetHandle sheet, int colFirst, int colLast, double width, FormatHandle format, int hidden);
XLAPI int xlSheetSetRowA(SheetHandle sheet, int row, double height, FormatHandle format, int hidden);
XLAPI int xlSheetRowHiddenA(SheetHandle sheet, int row);
XLAPI int xlSheetSetRowHiddenA(SheetHandle sheet, int row, int hidden);
XLAPI int xlSheetColHiddenA(SheetHandle sheet, int col);
XLAPI int xlSheetSetColHiddenA(SheetHandle sheet, int col, int hidden);
// Given any cell, GetMerge writes the bounds of the merged range holding it through four pointers;
// MergeSizeA and MergeA list the merges by index instead.
XLAPI int xlSheetGetMergeA(SheetHandle sheet, int row, int col, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
XLAPI int xlSheetSetMergeA(SheetHandle sheet, int rowFirst, int rowLast, int colFirst, int colLast);
XLAPI int xlSheetDelMergeA(SheetHandle sheet, int row, int col);
XLAPI int xlSheetMergeSizeA(SheetHandle sheet);
XLAPI int xlSheetMergeA(SheetHandle sheet, int index, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
XLAPI int xlSheetDelMergeByIndexA(SheetHandle sheet, int index);
XLAPI int xlSheetPictureSizeA(SheetHandle sheet);
XLAPI int xlSheetGetPictureA(SheetHandle sheet, int index, int* rowTop, int* colLeft, int* rowBottom, int* colRight,
                             int* width, int* height, int* offsetX, int* offsetY);
// SetPictureA sizes the picture by a scale factor, while SetPicture2A takes an explicit width and
// height.
XLAPI void xlSheetSetPictureA(SheetHandle sheet, int row, int col, int pictureId, double scale, int offsetX,
                              int offsetY, int pos);
XLAPI void xlSheetSetPicture2A(SheetHandle sheet, int row, int col, int pictureId, int width, int height,
                               int offsetX, int offsetY, int pos);
XLAPI int xlSheetRemovePictureA(SheetHandle sheet, int row, int col);
XLAPI int xlSheetRemovePictureByIndexA(SheetHandle sheet, int index);
XLAPI int xlSheetGetHorPageBreakA(SheetHandle sheet, int index);
XLAPI int xlSheetGetHorPageBreakSizeA(SheetHandle sheet);
XLAPI int xlSheetGetVerPageBreakA(SheetHandle sheet, int index);
XLAPI int xlSheetGetVerPageBreakSizeA(SheetHandle sheet);
XLAPI int xlSheetSetHorPageBreakA(SheetHandle sheet, int row, int pageBreak);
XLAPI int xlSheetSetVerPageBreakA(SheetHandle sheet, int col, int pageBreak);
XLAPI void xlSheetSplitA(SheetHandle sheet, int row, int col);
XLAPI int xlSheetSplitInfoA(SheetHandle sheet, int* row, int* col);
XLAPI int xlSheetGroupRowsA(SheetHandle sheet, int rowFirst, int rowLast, int collapsed);
XLAPI int xlSheetGroupColsA(SheetHandle sheet, int colFirst, int colLast, int collapsed);
XLAPI int xlSheetGroupSummaryBelowA(SheetHandle sheet);
XLAPI void xlSheetSetGroupSummaryBelowA(SheetHandle sheet, int below);
XLAPI int xlSheetGroupSummaryRightA(SheetHandle sheet);
XLAPI void xlSheetSetGroupSummaryRightA(SheetHandle sheet, int right);
// Clear takes its range as rowFirst, rowLast, colFirst, colLast, the order most range calls here
// use.
XLAPI void xlSheetClearA(SheetHandle sheet, int rowFirst, int rowLast, int colFirst, int colLast);
// The fourth parameter of the insert and remove calls says whether merged
// ranges, named ranges and filter ranges move with the cells (1) or stay (0).
XLAPI int xlSheetInsertColA(SheetHandle sheet, int colFirst, int colLast, int updateRanges);
XLAPI int xlSheetInsertRowA(SheetHandle sheet, int rowFirst, int rowLast, int updateRanges);
XLAPI int xlSheetRemoveColA(SheetHandle sheet, int colFirst, int colLast, int updateRanges);
XLAPI int xlSheetRemoveRowA(SheetHandle sheet, int rowFirst, int rowLast, int updateRanges);
XLAPI int xlSheetInsertColAndKeepRangesA(SheetHandle sheet, int colFirst, int colLast);
XLAPI int xlSheetInsertRowAndKeepRangesA(SheetHandle sheet, int rowFirst, int rowLast);
XLAPI int xlSheetRemoveColAndKeepRangesA(SheetHandle sheet, int colFirst, int colLast);
XLAPI int xlSheetRemoveRowAndKeepRangesA(SheetHandle sheet, int rowFirst, int rowLast);
XLAPI int xlSheetCopyCellA(SheetHandle sheet, int rowSrc, int colSrc, int rowDst, int colDst);
// Because the last limit lies one past the last cell, a sheet whose lowest stored row is 9 gives
// 10 for LastRow, so a loop over rows runs while row is below that value. The column pair works
// the same way.
XLAPI int xlSheetFirstRowA(SheetHandle sheet);
XLAPI int xlSheetLastRowA(SheetHandle sheet);
XLAPI int xlSheetFirstColA(SheetHandle sheet);
XLAPI int xlSheetLastColA(SheetHandle sheet);
// The stored cell after (*row, *col) in row order (*row -1: the first of
// the sheet), written back; 0 when there is none. Readers of a sheet visit
// the cells it holds this way, never the empty ones of its used range.
XLAPI int xlSheetNextCellA(SheetHandle sheet, int* row, int* col);

// View, print and page layout.
XLAPI int xlSheetDisplayGridlinesA(SheetHandle sheet);
XLAPI void xlSheetSetDisplayGridlinesA(SheetHandle sheet, int show);
XLAPI int xlSheetPrintGridlinesA(SheetHandle sheet);
XLAPI void xlSheetSetPrintGridlinesA(SheetHandle sheet, int print);
XLAPI int xlSheetZoomA(SheetHandle sheet);
XLAPI void xlSheetSetZoomA(SheetHandle sheet, int zoom);
XLAPI int xlSheetPrintZoomA(SheetHandle sheet);
XLAPI int xlSheetSetPrintZoomA(SheetHandle sheet, int zoom);
XLAPI int xlSheetGetPrintFitA(SheetHandle sheet, int* wPages, int* hPages);
XLAPI int xlSheetSetPrintFitA(SheetHandle sheet, int wPages, int hPages);
XLAPI int xlSheetLandscapeA(SheetHandle sheet);
XLAPI void xlSheetSetLandscapeA(SheetHandle sheet, int landscape);
XLAPI int xlSheetPaperA(SheetHandle sheet);
XLAPI void xlSheetSetPaperA(SheetHandle sheet, int paper);
XLAPI const char* xlSheetHeaderA(SheetHandle sheet);
// Header and footer are each set together with their margin, which has its own getter.
XLAPI int xlSheetSetHeaderA(SheetHandle sheet, const char* header, double margin);
XLAPI double xlSheetHeaderMarginA(SheetHandle sheet);
XLAPI const char* xlSheetFooterA(SheetHandle sheet);
XLAPI int xlSheetSetFooterA(SheetHandle sheet, const char* footer, double margin);
XLAPI double xlSheetFooterMarginA(SheetHandle sheet);
XLAPI int xlSheetHCenterA(SheetHandle sheet);
XLAPI void xlSheetSetHCenterA(SheetHandle sheet, int hCenter);
XLAPI int xlSheetVCenterA(SheetHandle sheet);
XLAPI void xlSheetSetVCenterA(SheetHandle sheet, int vCenter);
XLAPI double xlSheetMarginLeftA(SheetHandle sheet);
XLAPI void xlSheetSetMarginLeftA(SheetHandle sheet, double margin);
XLAPI double xlSheetMarginRightA(SheetHandle sheet);
XLAPI void xlSheetSetMarginRightA(SheetHandle sheet, double margin);
XLAPI double xlSheetMarginTopA(SheetHandle sheet);
XLAPI void xlSheetSetMarginTopA(SheetHandle sheet, double margin);
XLAPI double xlSheetMarginBottomA(SheetHandle sheet);
XLAPI void xlSheetSetMarginBottomA(SheetHandle sheet, double margin);
XLAPI int xlSheetPrintRowColA(SheetHandle sheet);
XLAPI void xlSheetSetPrintRowColA(SheetHandle sheet, int print);
// Print repeats and the print area come back through pointers and are set as plain ranges; the two
// Clear calls remove them.
XLAPI int xlSheetPrintRepeatRowsA(SheetHandle sheet, int* rowFirst, int* rowLast);
XLAPI void xlSheetSetPrintRepeatRowsA(SheetHandle sheet, int rowFirst, int rowLast);
XLAPI int xlSheetPrintRepeatColsA(SheetHandle sheet, int* colFirst, int* colLast);
XLAPI void xlSheetSetPrintRepeatColsA(SheetHandle sheet, int colFirst, int colLast);
XLAPI int xlSheetPrintAreaA(SheetHandle sheet, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
XLAPI void xlSheetSetPrintAreaA(SheetHandle sheet, int rowFirst, int rowLast, int colFirst, int colLast);
XLAPI void xlSheetClearPrintRepeatsA(SheetHandle sheet);
XLAPI void xlSheetClearPrintAreaA(SheetHandle sheet);

// Named ranges, tables, hyperlinks, filters and sheet settings.
XLAPI int xlSheetGetNamedRangeA(SheetHandle sheet, const char* name, int* rowFirst, int* rowLast, int* colFirst,
                                int* colLast, int scopeId, int* hidden);
XLAPI int xlSheetSetNamedRangeA(SheetHandle sheet, const char* name, int rowFirst, int rowLast, int colFirst,
                                int colLast, int scopeId);
XLAPI int xlSheetDelNamedRangeA(SheetHandle sheet, const char* name, int scopeId);
XLAPI int xlSheetNamedRangeSizeA(SheetHandle sheet);
XLAPI const char* xlSheetNamedRangeA(SheetHandle sheet, int index, int* rowFirst, int* rowLast, int* colFirst,
                                     int* colLast, int* scopeId, int* hidden);
XLAPI int xlSheetTableSizeA(SheetHandle sheet);
// A table reports its bounds plus how many header rows and totals rows it has.
XLAPI const char* xlSheetTableA(SheetHandle sheet, int index, int* rowFirst, int* rowLast, int* colFirst,
                                int* colLast, int* headerRowCount, int* totalsRowCount);
XLAPI int xlSheetHyperlinkSizeA(SheetHandle sheet);
// Hyperlinks are listed by index with the range each one covers, and deleted by that same index.
XLAPI const char* xlSheetHyperlinkA(SheetHandle sheet, int index, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
XLAPI int xlSheetDelHyperlinkA(SheetHandle sheet, int index);
XLAPI void xlSheetAddHyperlinkA(SheetHandle sheet, const char* hyperlink, int rowFirst, int rowLast, int colFirst, int colLast);
XLAPI AutoFilterHandle xlSheetAutoFilterA(SheetHandle sheet);
XLAPI void xlSheetApplyFilterA(SheetHandle sheet);
XLAPI void xlSheetRemoveFilterA(SheetHandle sheet);
XLAPI const char* xlSheetNameA(SheetHandle sheet);
XLAPI void xlSheetSetNameA(SheetHandle sheet, const char* name);
XLAPI int xlSheetProtectA(SheetHandle sheet);
XLAPI void xlSheetSetProtectA(SheetHandle sheet, int protect);
// The Ex form adds a password and an enhanced-protection value to the on/off flag.
XLAPI void xlSheetSetProtectExA(SheetHandle sheet, int protect, const char* password, int enhancedProtection);
XLAPI int xlSheetHiddenA(SheetHandle sheet);
XLAPI int xlSheetSetHiddenA(SheetHandle sheet, int state);
XLAPI void xlSheetGetTopLeftViewA(SheetHandle sheet, int* row, int* col);
XLAPI void xlSheetSetTopLeftViewA(SheetHandle sheet, int row, int col);
XLAPI int xlSheetRightToLeftA(SheetHandle sheet);
XLAPI void xlSheetSetRightToLeftA(SheetHandle sheet, int rightToLeft);
// Unlike most range calls here, this one takes rowFirst, colFirst, rowLast, colLast, so its second
// argument is a column.
XLAPI void xlSheetSetAutoFitAreaA(SheetHandle sheet, int rowFirst, int colFirst, int rowLast, int colLast);
// AddrToRowCol splits an A1 address into a row and column counted from 0 plus the two relative
// flags. "B3" gives row 2, column 1, both relative, and "$B$3" gives the same cell with both
// absolute. RowColToAddr goes the other way.
XLAPI void xlSheetAddrToRowColA(SheetHandle sheet, const char* addr, int* row, int* col, int* rowRelative, int* colRelative);
XLAPI const char* xlSheetRowColToAddrA(SheetHandle sheet, int row, int col, int rowRelative, int colRelative);
XLAPI void xlSheetSetTabColorA(SheetHandle sheet, int color);
XLAPI void xlSheetSetTabRgbColorA(SheetHandle sheet, int red, int green, int blue);
// This call also uses the rowFirst, colFirst, rowLast, colLast order.
XLAPI int xlSheetAddIgnoredErrorA(SheetHandle sheet, int rowFirst, int colFirst, int rowLast, int colLast, int iError);
// Data validation comes in four forms: text or double limits in value1 and value2, each with an Ex
// form that adds the blank, drop-down, message and error-style settings. Their ranges use the
// rowFirst, rowLast, colFirst, colLast order.
XLAPI void xlSheetAddDataValidationA(SheetHandle sheet, int type, int op, int rowFirst, int rowLast, int colFirst,
                                     int colLast, const char* value1, const char* value2);
XLAPI void xlSheetAddDataValidationExA(SheetHandle sheet, int type, int op, int rowFirst, int rowLast, int colFirst,
                                       int colLast, const char* value1, const char* value2, int allowBlank,
                                       int hideDropDown, int showInputMessage, int showErrorMessage,
                                       const char* promptTitle, const char* prompt, const char* errorTitle,
                                       const char* error, int errorStyle);
XLAPI void xlSheetAddDataValidationDoubleA(SheetHandle sheet, int type, int op, int rowFirst, int rowLast,
                                           int colFirst, int colLast, double value1, double value2);
XLAPI void xlSheetAddDataValidationDoubleExA(SheetHandle sheet, int type, int op, int rowFirst, int rowLast,
                                             int colFirst, int colLast, double value1, double value2, int allowBlank,
                                             int hideDropDown, int showInputMessage, int showErrorMessage,
                                             const char* promptTitle, const char* prompt, const char* errorTitle,
                                             const char* error, int errorStyle);
XLAPI void xlSheetRemoveDataValidationsA(SheetHandle sheet);

// Cell formats.
XLAPI FontHandle xlFormatFontA(FormatHandle format);
XLAPI int xlFormatSetFontA(FormatHandle format, FontHandle font);
XLAPI int xlFormatNumFormatA(FormatHandle format);
XLAPI void xlFormatSetNumFormatA(FormatHandle format, int numFormat);
XLAPI int xlFormatAlignHA(FormatHandle format);
XLAPI void xlFormatSetAlignHA(FormatHandle format, int align);
XLAPI int xlFormatAlignVA(FormatHandle format);
XLAPI void xlFormatSetAlignVA(FormatHandle format, int align);
XLAPI int xlFormatWrapA(FormatHandle format);
XLAPI void xlFormatSetWrapA(FormatHandle format, int wrap);
XLAPI int xlFormatRotationA(FormatHandle format);
XLAPI int xlFormatSetRotationA(FormatHandle format, int rotation);
XLAPI int xlFormatIndentA(FormatHandle format);
XLAPI void xlFormatSetIndentA(FormatHandle format, int indent);
XLAPI int xlFormatShrinkToFitA(FormatHandle format);
XLAPI void xlFormatSetShrinkToFitA(FormatHandle format, int shrinkToFit);
// SetBorder and SetBorderColor take one style or color with no side argument; the per-side calls
// read and set each side on its own.
XLAPI void xlFormatSetBorderA(FormatHandle format, int style);
XLAPI void xlFormatSetBorderColorA(FormatHandle format, int color);
XLAPI int xlFormatBorderLeftA(FormatHandle format);
XLAPI void xlFormatSetBorderLeftA(FormatHandle format, int style);
XLAPI int xlFormatBorderRightA(FormatHandle format);
XLAPI void xlFormatSetBorderRightA(FormatHandle format, int style);
XLAPI int xlFormatBorderTopA(FormatHandle format);
XLAPI void xlFormatSetBorderTopA(FormatHandle format, int style);
XLAPI int xlFormatBorderBottomA(FormatHandle format);
XLAPI void xlFormatSetBorderBottomA(FormatHandle format, int style);
XLAPI int xlFormatBorderLeftColorA(FormatHandle format);
XLAPI void xlFormatSetBorderLeftColorA(FormatHandle format, int color);
XLAPI int xlFormatBorderRightColorA(FormatHandle format);
XLAPI void xlFormatSetBorderRightColorA(FormatHandle format, int color);
XLAPI int xlFormatBorderTopColorA(FormatHandle format);
XLAPI void xlFormatSetBorderTopColorA(FormatHandle format, int color);
XLAPI int xlFormatBorderBottomColorA(FormatHandle format);
XLAPI void xlFormatSetBorderBottomColorA(FormatHandle format, int color);
XLAPI int xlFormatBorderDiagonalA(FormatHandle format);
XLAPI void xlFormatSetBorderDiagonalA(FormatHandle format, int border);
XLAPI int xlFormatBorderDiagonalStyleA(FormatHandle format);
XLAPI void xlFormatSetBorderDiagonalStyleA(FormatHandle format, int style);
XLAPI int xlFormatBorderDiagonalColorA(FormatHandle format);
XLAPI void xlFormatSetBorderDiagonalColorA(FormatHandle format, int color);
XLAPI int xlFormatFillPatternA(FormatHandle format);
XLAPI void xlFormatSetFillPatternA(FormatHandle format, int pattern);
XLAPI int xlFormatPatternForegroundColorA(FormatHandle format);
XLAPI void xlFormatSetPatternForegroundColorA(FormatHandle format, int color);
XLAPI int xlFormatPatternBackgroundColorA(FormatHandle format);
XLAPI void xlFormatSetPatternBackgroundColorA(FormatHandle format, int color);
XLAPI int xlFormatLockedA(FormatHandle format);
XLAPI void xlFormatSetLockedA(FormatHandle format, int locked);
XLAPI int xlFormatHiddenA(FormatHandle format);
XLAPI void xlFormatSetHiddenA(FormatHandle format, int hidden);

// Fonts.
XLAPI int xlFontSizeA(FontHandle font);
XLAPI void xlFontSetSizeA(FontHandle font, int size);
XLAPI int xlFontItalicA(FontHandle font);
XLAPI void xlFontSetItalicA(FontHandle font, int italic);
XLAPI int xlFontStrikeOutA(FontHandle font);
XLAPI void xlFontSetStrikeOutA(FontHandle font, int strikeOut);
XLAPI int xlFontColorA(FontHandle font);
XLAPI void xlFontSetColorA(FontHandle font, int color);
XLAPI int xlFontBoldA(FontHandle font);
XLAPI void xlFontSetBoldA(FontHandle font, int bold);
XLAPI int xlFontScriptA(FontHandle font);
XLAPI void xlFontSetScriptA(FontHandle font, int script);
XLAPI int xlFontUnderlineA(FontHandle font);
XLAPI void xlFontSetUnderlineA(FontHandle font, int underline);
XLAPI const char* xlFontNameA(FontHandle font);
XLAPI int xlFontSetNameA(FontHandle font, const char* name);

// Auto-filters and filter columns.
XLAPI int xlAutoFilterGetRefA(AutoFilterHandle autoFilter, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
XLAPI void xlAutoFilterSetRefA(AutoFilterHandle autoFilter, int rowFirst, int rowLast, int colFirst, int colLast);
XLAPI FilterColumnHandle xlAutoFilterColumnA(AutoFilterHandle autoFilter, int colId);
XLAPI int xlAutoFilterColumnSizeA(AutoFilterHandle autoFilter);
XLAPI FilterColumnHandle xlAutoFilterColumnByIndexA(AutoFilterHandle autoFilter, int index);
XLAPI int xlAutoFilterGetSortRangeA(AutoFilterHandle autoFilter, int* rowFirst, int* rowLast, int* colFirst, int* colLast);
// The sort comes back through pointers as a column index and a descending flag.
XLAPI int xlAutoFilterGetSortA(AutoFilterHandle autoFilter, int* columnIndex, int* descending);
XLAPI int xlAutoFilterSetSortA(AutoFilterHandle autoFilter, int columnIndex, int descending);
XLAPI int xlFilterColumnIndexA(FilterColumnHandle column);
XLAPI int xlFilterColumnFilterTypeA(FilterColumnHandle column);
XLAPI int xlFilterColumnFilterSizeA(FilterColumnHandle column);
// A filter column's values are read by index up to FilterSize and added one at a time by
// AddFilter.
XLAPI const char* xlFilterColumnFilterA(FilterColumnHandle column, int index);
XLAPI void xlFilterColumnAddFilterA(FilterColumnHandle column, const char* value);
XLAPI int xlFilterColumnGetTop10A(FilterColumnHandle column, double* value, int* top, int* percent);
XLAPI void xlFilterColumnSetTop10A(FilterColumnHandle column, double value, int top, int percent);
// A custom filter holds two conditions, each an operator and a value, joined as andOp says;
// SetCustomFilterA takes a single operator and value.
XLAPI int xlFilterColumnGetCustomFilterA(FilterColumnHandle column, int* op1, const char** v1, int* op2,
                                         const char** v2, int* andOp);
XLAPI void xlFilterColumnSetCustomFilterA(FilterColumnHandle column, int op, const char* value);
XLAPI void xlFilterColumnSetCustomFilterExA(FilterColumnHandle column, int op1, const char* v1, int op2,
                                            const char* v2, int andOp);
XLAPI void xlFilterColumnClearA(FilterColumnHandle column);

// Rich strings.
XLAPI FontHandle xlRichStringAddFontA(RichStringHandle richString, FontHandle initFont);
XLAPI int xlRichStringAddTextA(RichStringHandle richString, const char* text, FontHandle font);
XLAPI const char* xlRichStringGetTextA(RichStringHandle richString, int index, FontHandle* font);
XLAPI int xlRichStringTextSizeA(RichStringHandle richString);
