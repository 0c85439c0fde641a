#include "catalog/excel_book.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/civil_date.h"
#include "platform/libxl/libxl_api.h"
#include "platform/win32/module.h"

// The copy of libxl.dll the program carries (embedded at build time).
extern "C" const char libxl_image_begin[];
// The two symbols bracket the carried image, so its size in bytes is end minus begin.
extern "C" const char libxl_image_end[];

namespace {

// Calls an export of libxl.dll, bound by name on its first use.
#define XL(name, ...)                                                                                 \
  ([&]() {                                                                                            \
    static const auto fn = reinterpret_cast<decltype(&::name)>(win32::BindExport("libxl.dll", #name)); \
    return fn(__VA_ARGS__);                                                                           \
  }())

// A null pointer from the library becomes an empty text instead of a construction from null.
GbkText Text(const char* p) { return p ? GbkText(p) : GbkText(); }
// An absent optional becomes a null pointer; a present one lends its buffer, which stays valid
// only while the optional lives unchanged.
const char* Ptr(const std::optional<GbkText>& t) { return t ? t->c_str() : nullptr; }
// The library takes booleans as int 0 or 1, and results are likewise read as true only when they
// equal 1.
int Flag(bool b) { return b ? 1 : 0; }

// Shortest general form with at most 13 significant digits: 0.1 + 0.2 gives "0.3", 12.0 gives "12"
// and 1e20 gives "1e+20".
std::string Number13(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 13);
  return std::string(buf, r.ptr);
}

// The number a text begins with (0 when it begins with none).
double LeadingNumber(const GbkText& text) {
  size_t i = 0;
  bool negative = false;
  // from_chars does not accept a leading plus sign, so either sign is taken here and only the
  // magnitude is parsed: "+2.5x" gives 2.5 and "-3kg" gives -3.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double v = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  // No digits after the optional sign, as in "abc", "-" or "=5", gives 0.
  if (r.ec != std::errc()) return 0;
  return negative ? -v : v;
}

using civil_date::DaysFromCivil;
// Day number of the OLE Automation epoch; subtracting it turns a civil day number into an OLE day
// count, so 1900-01-01 becomes 2.
constexpr long long kOleEpoch = DaysFromCivil(1899, 12, 30);

// Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm" or "yyyy-MM-dd HH:mm:ss" as an OLE
// Automation date.
std::optional<double> ReadDateTime(const GbkText& t) {
  size_t i = 0;
  // Reads one up to maxDigits digits at i and is false when none is there; one digit suffices, so
  // "2024-1-5" parses, and a fifth year digit is left for the next expect to reject.
  auto number = [&](int maxDigits, int& out) {
    int digits = 0;
    out = 0;
    while (i < t.size() && digits < maxDigits && t[i] >= '0' && t[i] <= '9') {
      out = out * 10 + (t[i++] - '0');
      ++digits;
    }
    return digits > 0;
  };
  // Advances past the character even when it does not match, which is harmless because a mismatch
  // ends the parse.
  auto expect = [&](char c) { return i < t.size() && t[i++] == c; };
  int y, mo, d, h = 0, mi = 0, s = 0;
  // The date part is required; anything after it must be one space, HH:mm, an optional :ss, and
  // then the end of the text.
  if (!number(4, y) || !expect('-') || !number(2, mo) || !expect('-') || !number(2, d)) return std::nullopt;
  if (i < t.size()) {
    if (!expect(' ') || !number(2, h) || !expect(':') || !number(2, mi)) return std::nullopt;
    if (i < t.size() && (!expect(':') || !number(2, s))) return std::nullopt;
    // Any other trailing text, such as a "T" separator or a space after the seconds, gives no
    // value.
    if (i != t.size()) return std::nullopt;
  }
  // February allows 29 here; the leap test below rejects 29 February of a common year, so
  // 2023-02-29 fails while 2024-02-29 passes.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years below 100 are refused, so "99-01-01" is no date; hours above 23 and minutes or seconds
  // above 59 are refused too.
  if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  // Whole days since 1899-12-30 plus the time as a fraction of a day: "1900-01-01 06:00" gives 2 +
  // 21600 / 86400 = 2.25.
  return static_cast<double>(DaysFromCivil(y, mo, d) - kOleEpoch) +
         (h * 3600 + mi * 60 + s) / 86400.0;
}

// Replaces left to right and resumes just past the inserted text, so inserted text is never
// searched again: replacing "M" with "MM" in "M" ends after one step instead of looping.
void ReplaceAll(GbkText& s, const GbkText& what, const GbkText& with) {
  for (size_t p = s.find(what); p != GbkText::npos; p = s.find(what, p + with.size())) s.replace(p, what.size(), with);
}

// Zero-padded to two digits: 5 gives "05", 12 gives "12".
GbkText Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// ---- the object -----------------------------------------------------------------

ExcelBook::~ExcelBook() = default;
ExcelBookHvac::~ExcelBookHvac() = default;

ExcelBook::ExcelBook() {
  GbkText path = win32::ProgramFolder() + "\\libxl.dll";
  // Collapses doubled backslashes, as when the folder already ends in one: "C:\app\" plus
  // "\libxl.dll" becomes "C:\app\libxl.dll".
  ReplaceAll(path, "\\\\", "\\");
  // Size of the carried image, which decides whether the file on disk is left as it is.
  const size_t carried = static_cast<size_t>(libxl_image_end - libxl_image_begin);
  std::error_code ec;
  std::filesystem::path native(win32::NativePath(path));
  // A present file of another size, or one whose size cannot be read, falls through and is
  // overwritten below.
  if (PathFileExistsA(path.c_str())) {
    auto size = std::filesystem::file_size(native, ec);
    if (!ec && size == carried) return;  // same size: left alone, content not compared
  }
  // The outcome is not looked at: a failed write shows when the library is bound.
  if (FILE* f = std::fopen(native.c_str(), "wb")) {
    // Writes the whole image in one call; binary mode keeps every byte as it is.
    std::fwrite(libxl_image_begin, 1, carried, f);
    std::fclose(f);
  }
}

// ---- book -----------------------------------------------------------------------

void ExcelBookBase::ResetHandles() {
  // Clears the base class's six current handles, so no sheet, format, font or filter handle of an
  // earlier book is used with the new one; richStringHandle of ExcelBook is not touched here.
  bookHandle = sheetHandle = formatHandle = fontHandle = autoFilterHandle = filterColumnHandle = 0;
}
// Creates an empty binary .xls book and makes it current; the book methods act on it until another
// is created or SetBookHandle replaces it.
XlHandle ExcelBookBase::CreateXlsBook() {
  ResetHandles();
  bookHandle = XL(xlCreateBookCA);
  return bookHandle;
}
// Same for the XML .xlsx format, again clearing the other handles first.
XlHandle ExcelBookBase::CreateXmlBook() {
  ResetHandles();
  bookHandle = XL(xlCreateXMLBookCA);
  return bookHandle;
}
// Only a library result of exactly 1 counts as success here and in the other bool wrappers.
bool ExcelBookBase::Load(const GbkText& fileName) { return XL(xlBookLoadA, bookHandle, fileName.c_str()) == 1; }
bool ExcelBookBase::Save(const GbkText& fileName) { return XL(xlBookSaveA, bookHandle, fileName.c_str()) == 1; }
// An absent temp file name reaches the library as a null pointer.
bool ExcelBookBase::LoadUsingTempFile(const GbkText& fileName, const std::optional<GbkText>& tempFile) {
  return XL(xlBookLoadUsingTempFileA, bookHandle, fileName.c_str(), Ptr(tempFile)) == 1;
}
bool ExcelBookBase::SaveUsingTempFile(const GbkText& fileName, bool useTempFile) {
  return XL(xlBookSaveUsingTempFileA, bookHandle, fileName.c_str(), Flag(useTempFile)) == 1;
}
bool ExcelBookBase::LoadPartially(const GbkText& fileName, int sheetIndex, int firstRow, int lastRow) {
  return XL(xlBookLoadPartiallyA, bookHandle, fileName.c_str(), sheetIndex, firstRow, lastRow) == 1;
}
bool ExcelBookBase::LoadPartiallyUsingTempFile(const GbkText& fileName, int sheetIndex, int firstRow, int lastRow,
                                           const std::optional<GbkText>& tempFile) {
  return XL(xlBookLoadPartiallyUsingTempFileA, bookHandle, fileName.c_str(), sheetIndex, firstRow, lastRow,
            Ptr(tempFile)) == 1;
}
// size, not the length of data, is handed over as the byte count, so it must not exceed the bytes
// data holds.
bool ExcelBookBase::LoadRaw(const ByteSet& data, int size) {
  return XL(xlBookLoadRawA, bookHandle, data.data(), static_cast<unsigned>(size)) == 1;
}
bool ExcelBookBase::LoadRawPartially(const ByteSet& data, int size, int sheetIndex, int firstRow, int lastRow) {
  return XL(xlBookLoadRawPartiallyA, bookHandle, data.data(), static_cast<unsigned>(size), sheetIndex, firstRow,
            lastRow) == 1;
}
// size and data are set even when the save fails; a null buffer leaves data empty while size still
// takes the returned length.
bool ExcelBookBase::SaveRaw(ByteSet& data, int& size) {
  const char* bytes = nullptr;
  unsigned length = 0;
  bool ok = XL(xlBookSaveRawA, bookHandle, &bytes, &length) == 1;
  size = static_cast<int>(length);
  data.assign(bytes ? bytes : "", bytes ? length : 0);
  return ok;
}
// The new sheet becomes the current one for every cell, row, column, print and filter call that
// follows.
XlHandle ExcelBookBase::AddSheet(const GbkText& name, XlHandle templateSheet) {
  sheetHandle = XL(xlBookAddSheetA, bookHandle, name.c_str(), templateSheet);
  return sheetHandle;
}
// Like AddSheet, but at the given index; the inserted sheet becomes current.
XlHandle ExcelBookBase::InsertSheet(int index, const GbkText& name, XlHandle templateSheet) {
  sheetHandle = XL(xlBookInsertSheetA, bookHandle, index, name.c_str(), templateSheet);
  return sheetHandle;
}
// The returned handle replaces the current sheet handle, so later cell calls go to this sheet.
XlHandle ExcelBookBase::GetSheet(int index) {
  sheetHandle = XL(xlBookGetSheetA, bookHandle, index);
  return sheetHandle;
}
int ExcelBookBase::SheetType(int index) { return XL(xlBookSheetTypeA, bookHandle, index); }
bool ExcelBookBase::DelSheet(int index) { return XL(xlBookDelSheetA, bookHandle, index) == 1; }
int ExcelBookBase::SheetCount() { return XL(xlBookSheetCountA, bookHandle); }
// The new format becomes current for the Format* methods and is returned for SetCellFormat and the
// write calls.
XlHandle ExcelBookBase::AddFormat(XlHandle templateFormat) {
  formatHandle = XL(xlBookAddFormatA, bookHandle, templateFormat);
  return formatHandle;
}
// The new font becomes current for the Font* methods.
XlHandle ExcelBookBase::AddFont(XlHandle templateFont) {
  fontHandle = XL(xlBookAddFontA, bookHandle, templateFont);
  return fontHandle;
}
int ExcelBookBase::AddCustomNumFormat(const GbkText& numFormat) {
  return XL(xlBookAddCustomNumFormatA, bookHandle, numFormat.c_str());
}
GbkText ExcelBookBase::CustomNumFormat(int numFormatId) { return Text(XL(xlBookCustomNumFormatA, bookHandle, numFormatId)); }
// Selects a format of the book by index and makes it current, replacing any format being built.
XlHandle ExcelBookBase::Format(int index) {
  formatHandle = XL(xlBookFormatA, bookHandle, index);
  return formatHandle;
}
int ExcelBookBase::FormatCount() { return XL(xlBookFormatSizeA, bookHandle); }
// Selects a font of the book by index and makes it current.
XlHandle ExcelBookBase::Font(int index) {
  fontHandle = XL(xlBookFontA, bookHandle, index);
  return fontHandle;
}
int ExcelBookBase::FontCount() { return XL(xlBookFontSizeA, bookHandle); }
double ExcelBookBase::DatePack(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return XL(xlBookDatePackA, bookHandle, year, month, day, hour, minute, second, millisecond);
}
// hour, minute, second and millisecond may be null when not wanted; they reach the library as
// given.
bool ExcelBookBase::DateUnpack(double value, int& year, int& month, int& day, int* hour, int* minute, int* second,
                           int* millisecond) {
  return XL(xlBookDateUnpackA, bookHandle, value, &year, &month, &day, hour, minute, second, millisecond) == 1;
}
int ExcelBookBase::ColorPack(int red, int green, int blue) { return XL(xlBookColorPackA, bookHandle, red, green, blue); }
void ExcelBookBase::ColorUnpack(int color, int& red, int& green, int& blue) {
  XL(xlBookColorUnpackA, bookHandle, color, &red, &green, &blue);
}
int ExcelBookBase::ActiveSheet() { return XL(xlBookActiveSheetA, bookHandle); }
void ExcelBookBase::SetActiveSheet(int index) { XL(xlBookSetActiveSheetA, bookHandle, index); }
int ExcelBookBase::PictureSize() { return XL(xlBookPictureSizeA, bookHandle); }
// Returns the picture type from the library; size and data are filled even on failure, with data
// empty when the buffer is null.
int ExcelBookBase::GetPicture(int index, ByteSet& data, int& size) {
  const char* bytes = nullptr;
  unsigned length = 0;
  int type = XL(xlBookGetPictureA, bookHandle, index, &bytes, &length);
  size = static_cast<int>(length);
  data.assign(bytes ? bytes : "", bytes ? length : 0);
  return type;
}
int ExcelBookBase::AddPicture(const GbkText& fileName) { return XL(xlBookAddPictureA, bookHandle, fileName.c_str()); }
int ExcelBookBase::AddPicture2(const ByteSet& data, int size) {
  return XL(xlBookAddPicture2A, bookHandle, data.data(), static_cast<unsigned>(size));
}
// fontSize receives the default font's size; the name comes back as text, empty for a null
// pointer.
GbkText ExcelBookBase::DefaultFont(int& fontSize) { return Text(XL(xlBookDefaultFontA, bookHandle, &fontSize)); }
void ExcelBookBase::SetDefaultFont(const GbkText& fontName, int fontSize) {
  XL(xlBookSetDefaultFontA, bookHandle, fontName.c_str(), fontSize);
}
bool ExcelBookBase::RefR1C1() { return XL(xlBookRefR1C1A, bookHandle) == 1; }
void ExcelBookBase::SetRefR1C1(bool on) { XL(xlBookSetRefR1C1A, bookHandle, Flag(on)); }
bool ExcelBookBase::RgbMode() { return XL(xlBookRgbModeA, bookHandle) == 1; }
void ExcelBookBase::SetRgbMode(bool on) { XL(xlBookSetRgbModeA, bookHandle, Flag(on)); }
int ExcelBookBase::Version() { return XL(xlBookVersionA, bookHandle); }
int ExcelBookBase::BiffVersion() { return XL(xlBookBiffVersionA, bookHandle); }
bool ExcelBookBase::IsDate1904() { return XL(xlBookIsDate1904A, bookHandle) == 1; }
void ExcelBookBase::SetDate1904(bool on) { XL(xlBookSetDate1904A, bookHandle, Flag(on)); }
bool ExcelBookBase::IsTemplate() { return XL(xlBookIsTemplateA, bookHandle) == 1; }
void ExcelBookBase::SetTemplate(bool on) { XL(xlBookSetTemplateA, bookHandle, Flag(on)); }
bool ExcelBookBase::SetLocale(const GbkText& locale) { return XL(xlBookSetLocaleA, bookHandle, locale.c_str()) == 1; }
// Text of the book's last error, empty when the library returns null.
GbkText ExcelBookBase::ErrorMessage() { return Text(XL(xlBookErrorMessageA, bookHandle)); }
// The stored handles are not cleared, so a new book must be created or set before further book or
// sheet calls.
void ExcelBookBase::Release() { XL(xlBookReleaseA, bookHandle); }

// ---- cells ----------------------------------------------------------------------

int ExcelBookBase::CellType(int row, int col) { return XL(xlSheetCellTypeA, sheetHandle, row, col); }
bool ExcelBookBase::IsFormula(int row, int col) { return XL(xlSheetIsFormulaA, sheetHandle, row, col) == 1; }
// Also makes the cell's format current, replacing any format being built.
XlHandle ExcelBookBase::CellFormat(int row, int col) {
  formatHandle = XL(xlSheetCellFormatA, sheetHandle, row, col);
  return formatHandle;
}
void ExcelBookBase::SetCellFormat(int row, int col, XlHandle format) {
  XL(xlSheetSetCellFormatA, sheetHandle, row, col, format);
}
// format, when not null, receives the cell's format handle without making it current.
GbkText ExcelBookBase::ReadStr(int row, int col, XlHandle* format) {
  return Text(XL(xlSheetReadStrA, sheetHandle, row, col, format));
}

// Turns any cell into text by its type and reports the type through cellType: a number goes
// through Number13 (3.0 gives "3"), a boolean becomes "TRUE" or "FALSE", an error its code in
// decimal, and any other type, such as empty or blank, an empty text.
GbkText ExcelBookBase::ReadCellText(int row, int col, int& cellType) {
  int type = CellType(row, col);
  cellType = type;
  switch (type) {
    case CELLTYPE_NUMBER: return Number13(ReadNum(row, col));
    case CELLTYPE_STRING: return ReadStr(row, col);
    case CELLTYPE_BOOLEAN: return ReadBool(row, col) ? "TRUE" : "FALSE";
    case CELLTYPE_ERROR: return std::to_string(ReadError(row, col));
    default: return GbkText();  // empty, blank or unknown
  }
}

bool ExcelBookBase::WriteStr(int row, int col, const GbkText& text, XlHandle format) {
  return XL(xlSheetWriteStrA, sheetHandle, row, col, text.c_str(), format) == 1;
}

// The copy is needed because ClassifyCellText rewrites the text it sorts: "TRUE" arrives here as
// "1", "=SUM(A1:A3)" without its '=', and a date as its serial number.
bool ExcelBookBase::WriteCellText(int row, int col, const GbkText& text, XlHandle format) {
  GbkText copy = text;
  switch (ClassifyCellText(copy)) {
    // Empty text writes a blank cell that keeps the format, not an empty string.
    case 0: return WriteBlank(row, col, format);
    // The boolean was rewritten to "1" or "0" by the classification, so only "1" is true.
    case 2: return WriteBool(row, col, copy == "1", format);
    case 3: return WriteFormula(row, col, copy, format);
    case 4:
    // Plain numbers and date serials both become numbers: "1900-01-01" was rewritten to "2" and is
    // written as 2.
    case 5: return WriteNum(row, col, LeadingNumber(copy), format);
    // Kind 1 stays a string; a quoted text such as "'123" arrives here as "123", its apostrophe
    // already dropped.
    default: return WriteStr(row, col, copy, format);
  }
}

// Both corners are included and each cell is classified afresh; a range with lastRow below
// firstRow writes nothing, and failures of single cells are not reported.
void ExcelBook::FillRangeText(int firstRow, int firstCol, int lastRow, int lastCol, const GbkText& text,
                              XlHandle format) {
  for (int r = firstRow; r <= lastRow; ++r)
    for (int c = firstCol; c <= lastCol; ++c) WriteCellText(r, c, text, format);
}

// format, when not null, receives the cell's format handle, as in the other Read* calls.
double ExcelBookBase::ReadNum(int row, int col, XlHandle* format) {
  return XL(xlSheetReadNumA, sheetHandle, row, col, format);
}
bool ExcelBookBase::WriteNum(int row, int col, double value, XlHandle format) {
  return XL(xlSheetWriteNumA, sheetHandle, row, col, value, format) == 1;
}
bool ExcelBookBase::ReadBool(int row, int col, XlHandle* format) {
  return XL(xlSheetReadBoolA, sheetHandle, row, col, format) == 1;
}
bool ExcelBookBase::WriteBool(int row, int col, bool value, XlHandle format) {
  return XL(xlSheetWriteBoolA, sheetHandle, row, col, Flag(value), format) == 1;
}
bool ExcelBookBase::ReadBlank(int row, int col, XlHandle* format) {
  return XL(xlSheetReadBlankA, sheetHandle, row, col, format) == 1;
}
bool ExcelBookBase::WriteBlank(int row, int col, XlHandle format) {
  return XL(xlSheetWriteBlankA, sheetHandle, row, col, format) == 1;
}
GbkText ExcelBookBase::ReadFormula(int row, int col, XlHandle* format) {
  return Text(XL(xlSheetReadFormulaA, sheetHandle, row, col, format));
}
bool ExcelBookBase::WriteFormula(int row, int col, const GbkText& formula, XlHandle format) {
  return XL(xlSheetWriteFormulaA, sheetHandle, row, col, formula.c_str(), format) == 1;
}

// The source formula and its format are read once and written to every target cell, corners
// included.
void ExcelBookBase::CopyFormulaToRange(int sourceRow, int sourceCol, int firstRow, int firstCol, int lastRow, int lastCol,
                                   bool withFormat) {
  // In R1C1 notation relative references keep their offsets in every target.
  bool wasR1C1 = RefR1C1();
  // R1C1 is switched on only when it was off and switched back at the end, so a book already in
  // R1C1 mode is left as it was.
  if (!wasR1C1) SetRefR1C1(true);
  XlHandle sourceFormat = 0;
  // The source format is read along with the formula and applied to each target when withFormat is
  // set; otherwise targets get format handle 0.
  GbkText formula = ReadFormula(sourceRow, sourceCol, &sourceFormat);
  for (int r = firstRow; r <= lastRow; ++r)
    for (int c = firstCol; c <= lastCol; ++c) WriteFormula(r, c, formula, withFormat ? sourceFormat : 0);
  if (!wasR1C1) SetRefR1C1(false);
}

bool ExcelBookBase::WriteFormulaNum(int row, int col, const GbkText& formula, double value, XlHandle format) {
  return XL(xlSheetWriteFormulaNumA, sheetHandle, row, col, formula.c_str(), value, format) == 1;
}
bool ExcelBookBase::WriteFormulaStr(int row, int col, const GbkText& formula, const GbkText& value, XlHandle format) {
  return XL(xlSheetWriteFormulaStrA, sheetHandle, row, col, formula.c_str(), value.c_str(), format) == 1;
}
bool ExcelBookBase::WriteFormulaBool(int row, int col, const GbkText& formula, bool value, XlHandle format) {
  return XL(xlSheetWriteFormulaBoolA, sheetHandle, row, col, formula.c_str(), Flag(value), format) == 1;
}
GbkText ExcelBookBase::ReadComment(int row, int col) { return Text(XL(xlSheetReadCommentA, sheetHandle, row, col)); }
// An absent author reaches the library as a null pointer; width and height pass through unchanged.
void ExcelBookBase::WriteComment(int row, int col, const GbkText& text, const std::optional<GbkText>& author, int width,
                             int height) {
  XL(xlSheetWriteCommentA, sheetHandle, row, col, text.c_str(), Ptr(author), width, height);
}
void ExcelBookBase::RemoveComment(int row, int col) { XL(xlSheetRemoveCommentA, sheetHandle, row, col); }
bool ExcelBookBase::IsDate(int row, int col) { return XL(xlSheetIsDateA, sheetHandle, row, col) == 1; }
// The error code read here is the one ReadCellText prints in decimal.
int ExcelBookBase::ReadError(int row, int col) { return XL(xlSheetReadErrorA, sheetHandle, row, col); }
void ExcelBookBase::WriteError(int row, int col, int errorCode, XlHandle format) {
  XL(xlSheetWriteErrorA, sheetHandle, row, col, errorCode, format);
}

// ---- rows, columns, merges, pictures, breaks, groups ---------------------------

double ExcelBookBase::ColWidth(int col) { return XL(xlSheetColWidthA, sheetHandle, col); }
double ExcelBookBase::RowHeight(int row) { return XL(xlSheetRowHeightA, sheetHandle, row); }
int ExcelBookBase::ColWidthPx(int col) { return XL(xlSheetColWidthPxA, sheetHandle, col); }
int ExcelBookBase::RowHeightPx(int row) { return XL(xlSheetRowHeightPxA, sheetHandle, row); }
// Sets width, format and hidden state for every column from firstCol to lastCol in one call.
bool ExcelBookBase::SetCol(int firstCol, int lastCol, double width, XlHandle format, bool hidden) {
  return XL(xlSheetSetColA, sheetHandle, firstCol, lastCol, width, format, Flag(hidden)) == 1;
}
bool ExcelBookBase::SetRow(int row, double height, XlHandle format, bool hidden) {
  return XL(xlSheetSetRowA, sheetHandle, row, height, format, Flag(hidden)) == 1;
}
bool ExcelBookBase::RowHidden(int row) { return XL(xlSheetRowHiddenA, sheetHandle, row) == 1; }
bool ExcelBookBase::SetRowHidden(int row, bool hidden) {
  return XL(xlSheetSetRowHiddenA, sheetHandle, row, Flag(hidden)) == 1;
}
bool ExcelBookBase::ColHidden(int col) { return XL(xlSheetColHiddenA, sheetHandle, col) == 1; }
bool ExcelBookBase::SetColHidden(int col, bool hidden) {
  return XL(xlSheetSetColHiddenA, sheetHandle, col, Flag(hidden)) == 1;
}
// Finds the merged area that holds the given cell and fills its four bounds.
bool ExcelBookBase::GetMerge(int row, int col, int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return XL(xlSheetGetMergeA, sheetHandle, row, col, &firstRow, &lastRow, &firstCol, &lastCol) == 1;
}
bool ExcelBookBase::SetMerge(int firstRow, int lastRow, int firstCol, int lastCol) {
  return XL(xlSheetSetMergeA, sheetHandle, firstRow, lastRow, firstCol, lastCol) == 1;
}
bool ExcelBookBase::DelMerge(int row, int col) { return XL(xlSheetDelMergeA, sheetHandle, row, col) == 1; }
int ExcelBookBase::MergeSize() { return XL(xlSheetMergeSizeA, sheetHandle); }
// Merged areas can also be walked by index from 0 to MergeSize() - 1.
bool ExcelBookBase::Merge(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return XL(xlSheetMergeA, sheetHandle, index, &firstRow, &lastRow, &firstCol, &lastCol) == 1;
}
bool ExcelBookBase::DelMergeByIndex(int index) { return XL(xlSheetDelMergeByIndexA, sheetHandle, index) == 1; }
int ExcelBookBase::SheetPictureSize() { return XL(xlSheetPictureSizeA, sheetHandle); }
int ExcelBookBase::SheetGetPicture(int index, int& topRow, int& leftCol, int& bottomRow, int& rightCol, int& width,
                               int& height, int& offsetX, int& offsetY) {
  return XL(xlSheetGetPictureA, sheetHandle, index, &topRow, &leftCol, &bottomRow, &rightCol, &width, &height,
            &offsetX, &offsetY);
}
void ExcelBookBase::SetPicture(int row, int col, int pictureId, double scale, int offsetX, int offsetY, int position) {
  XL(xlSheetSetPictureA, sheetHandle, row, col, pictureId, scale, offsetX, offsetY, position);
}
void ExcelBookBase::SetPicture2(int row, int col, int pictureId, int width, int height, int offsetX, int offsetY,
                            int position) {
  XL(xlSheetSetPicture2A, sheetHandle, row, col, pictureId, width, height, offsetX, offsetY, position);
}
int ExcelBookBase::GetHorPageBreak(int index) { return XL(xlSheetGetHorPageBreakA, sheetHandle, index); }
int ExcelBookBase::GetHorPageBreakSize() { return XL(xlSheetGetHorPageBreakSizeA, sheetHandle); }
int ExcelBookBase::GetVerPageBreak(int index) { return XL(xlSheetGetVerPageBreakA, sheetHandle, index); }
int ExcelBookBase::GetVerPageBreakSize() { return XL(xlSheetGetVerPageBreakSizeA, sheetHandle); }
bool ExcelBookBase::SetHorPageBreak(int row, bool on) { return XL(xlSheetSetHorPageBreakA, sheetHandle, row, Flag(on)) == 1; }
bool ExcelBookBase::SetVerPageBreak(int col, bool on) { return XL(xlSheetSetVerPageBreakA, sheetHandle, col, Flag(on)) == 1; }
void ExcelBookBase::Split(int row, int col) { XL(xlSheetSplitA, sheetHandle, row, col); }
bool ExcelBookBase::SplitInfo(int& row, int& col) { return XL(xlSheetSplitInfoA, sheetHandle, &row, &col) == 1; }
bool ExcelBookBase::GroupRows(int firstRow, int lastRow, bool collapsed) {
  return XL(xlSheetGroupRowsA, sheetHandle, firstRow, lastRow, Flag(collapsed)) == 1;
}
bool ExcelBookBase::GroupCols(int firstCol, int lastCol, bool collapsed) {
  return XL(xlSheetGroupColsA, sheetHandle, firstCol, lastCol, Flag(collapsed)) == 1;
}
bool ExcelBookBase::GroupSummaryBelow() { return XL(xlSheetGroupSummaryBelowA, sheetHandle) == 1; }
void ExcelBookBase::SetGroupSummaryBelow(bool on) { XL(xlSheetSetGroupSummaryBelowA, sheetHandle, Flag(on)); }
bool ExcelBookBase::GroupSummaryRight() { return XL(xlSheetGroupSummaryRightA, sheetHandle) == 1; }
void ExcelBookBase::SetGroupSummaryRight(bool on) { XL(xlSheetSetGroupSummaryRightA, sheetHandle, Flag(on)); }
void ExcelBookBase::Clear(int firstRow, int lastRow, int firstCol, int lastCol) {
  XL(xlSheetClearA, sheetHandle, firstRow, lastRow, firstCol, lastCol);
}
// Plain inserts and removals move the cells and leave named ranges, print
// areas and filters where they are; the KeepRanges forms move those too.
bool ExcelBook::InsertCol(int firstCol, int lastCol) {
  // Fixed 0 in the last argument; ExcelBookHvac passes its updateRanges flag in the same place of
  // the same export.
  return XL(xlSheetInsertColA, sheetHandle, firstCol, lastCol, 0) == 1;
}
bool ExcelBook::InsertRow(int firstRow, int lastRow) {
  return XL(xlSheetInsertRowA, sheetHandle, firstRow, lastRow, 0) == 1;
}
bool ExcelBook::RemoveCol(int firstCol, int lastCol) {
  return XL(xlSheetRemoveColA, sheetHandle, firstCol, lastCol, 0) == 1;
}
bool ExcelBook::RemoveRow(int firstRow, int lastRow) {
  return XL(xlSheetRemoveRowA, sheetHandle, firstRow, lastRow, 0) == 1;
}
// Same export as ExcelBook::InsertCol, with the range update chosen by the caller.
bool ExcelBookHvac::InsertCol(int firstCol, int lastCol, bool updateRanges) {
  return XL(xlSheetInsertColA, sheetHandle, firstCol, lastCol, Flag(updateRanges)) == 1;
}
bool ExcelBookHvac::InsertRow(int firstRow, int lastRow, bool updateRanges) {
  return XL(xlSheetInsertRowA, sheetHandle, firstRow, lastRow, Flag(updateRanges)) == 1;
}
bool ExcelBookHvac::RemoveCol(int firstCol, int lastCol, bool updateRanges) {
  return XL(xlSheetRemoveColA, sheetHandle, firstCol, lastCol, Flag(updateRanges)) == 1;
}
bool ExcelBookHvac::RemoveRow(int firstRow, int lastRow, bool updateRanges) {
  return XL(xlSheetRemoveRowA, sheetHandle, firstRow, lastRow, Flag(updateRanges)) == 1;
}
bool ExcelBook::InsertColAndKeepRanges(int firstCol, int lastCol) {
  return XL(xlSheetInsertColAndKeepRangesA, sheetHandle, firstCol, lastCol) == 1;
}
bool ExcelBook::InsertRowAndKeepRanges(int firstRow, int lastRow) {
  return XL(xlSheetInsertRowAndKeepRangesA, sheetHandle, firstRow, lastRow) == 1;
}
bool ExcelBook::RemoveColAndKeepRanges(int firstCol, int lastCol) {
  return XL(xlSheetRemoveColAndKeepRangesA, sheetHandle, firstCol, lastCol) == 1;
}
bool ExcelBook::RemoveRowAndKeepRanges(int firstRow, int lastRow) {
  return XL(xlSheetRemoveRowAndKeepRangesA, sheetHandle, firstRow, lastRow) == 1;
}
bool ExcelBookBase::CopyCell(int sourceRow, int sourceCol, int destRow, int destCol) {
  return XL(xlSheetCopyCellA, sheetHandle, sourceRow, sourceCol, destRow, destCol) == 1;
}

// Mode 0 copies the cell as the library does; mode 1 copies and then sets the destination's format
// handle to 0; mode 2 copies only the format and leaves the value; any other mode changes nothing
// and gives false.
bool ExcelBookBase::CopyCellByMode(int sourceRow, int sourceCol, int destRow, int destCol, int mode) {
  switch (mode) {
    case 0: return CopyCell(sourceRow, sourceCol, destRow, destCol);
    case 1: {
      bool ok = CopyCell(sourceRow, sourceCol, destRow, destCol);
      // The format reset's result is dropped; only the copy's result is returned.
      SetCellFormat(destRow, destCol, 0);
      return ok;
    }
    case 2:
      // CellFormat also makes the source's format the current one, so a format being built before
      // this call is no longer current afterwards.
      SetCellFormat(destRow, destCol, CellFormat(sourceRow, sourceCol));
      return true;
    default: return false;
  }
}

// Copies a block cell by cell, row by row from the top-left, each to the same offset from destRow
// and destCol: source rows 1 to 2 and columns 1 to 2 with destination 4, 3 fill rows 4 to 5 and
// columns 3 to 4. Results of single cells are dropped.
void ExcelBookBase::CopyRange(int firstRow, int firstCol, int lastRow, int lastCol, int destRow, int destCol, int mode) {
  for (int i = 0; i <= lastRow - firstRow; ++i)
    for (int j = 0; j <= lastCol - firstCol; ++j)
      CopyCellByMode(firstRow + i, firstCol + j, destRow + i, destCol + j, mode);
}

int ExcelBookBase::FirstRow() { return XL(xlSheetFirstRowA, sheetHandle); }
int ExcelBookBase::LastRow() { return XL(xlSheetLastRowA, sheetHandle); }
// Takes LastRow as one past the last used row: a LastRow of 10 gives 9, and a LastRow of 0 gives
// -1.
int ExcelBookBase::LastUsedRow() { return LastRow() - 1; }
int ExcelBookBase::FirstCol() { return XL(xlSheetFirstColA, sheetHandle); }
int ExcelBookBase::LastCol() { return XL(xlSheetLastColA, sheetHandle); }
// Same rule for columns: a LastCol of 3 gives 2.
int ExcelBookBase::LastUsedCol() { return LastCol() - 1; }
bool ExcelBookBase::NextCell(int& row, int& col) { return XL(xlSheetNextCellA, sheetHandle, &row, &col) == 1; }

// Fills the zero-based bounds of the used range and returns them as a one-based A1 range: first
// row and column 0, last used row 9 and column 2 give "A1:C10". When LastRow is 0, lastRow comes
// back as -1 and the text is empty.
GbkText ExcelBookBase::UsedRangeAddress(int& firstRow, int& firstCol, int& lastRow, int& lastCol) {
  firstRow = FirstRow();
  firstCol = FirstCol();
  lastRow = LastUsedRow();
  lastCol = LastUsedCol();
  return RangeAddress(firstRow + 1, firstCol + 1, lastRow + 1, lastCol + 1);
}

// ---- view, print and page layout -----------------------------------------------

bool ExcelBookBase::DisplayGridlines() { return XL(xlSheetDisplayGridlinesA, sheetHandle) == 1; }
void ExcelBookBase::SetDisplayGridlines(bool on) { XL(xlSheetSetDisplayGridlinesA, sheetHandle, Flag(on)); }
bool ExcelBookBase::PrintGridlines() { return XL(xlSheetPrintGridlinesA, sheetHandle) == 1; }
void ExcelBookBase::SetPrintGridlines(bool on) { XL(xlSheetSetPrintGridlinesA, sheetHandle, Flag(on)); }
int ExcelBookBase::Zoom() { return XL(xlSheetZoomA, sheetHandle); }
void ExcelBookBase::SetZoom(int zoom) { XL(xlSheetSetZoomA, sheetHandle, zoom); }
int ExcelBookBase::PrintZoom() { return XL(xlSheetPrintZoomA, sheetHandle); }
// The zoom call's result is what SetPageLayout returns when a print zoom is given.
int ExcelBookBase::SetPrintZoom(int zoom) { return XL(xlSheetSetPrintZoomA, sheetHandle, zoom); }
int ExcelBookBase::GetPrintFit(int& pagesWide, int& pagesTall) {
  return XL(xlSheetGetPrintFitA, sheetHandle, &pagesWide, &pagesTall);
}
int ExcelBookBase::SetPrintFit(int pagesWide, int pagesTall) {
  return XL(xlSheetSetPrintFitA, sheetHandle, pagesWide, pagesTall);
}
bool ExcelBookBase::Landscape() { return XL(xlSheetLandscapeA, sheetHandle) == 1; }
void ExcelBookBase::SetLandscape(bool on) { XL(xlSheetSetLandscapeA, sheetHandle, Flag(on)); }
int ExcelBookBase::Paper() { return XL(xlSheetPaperA, sheetHandle); }
void ExcelBookBase::SetPaper(int paper) { XL(xlSheetSetPaperA, sheetHandle, paper); }

// Applies only the settings given. A print zoom wins over a fit: when printZoom is set the fit
// arguments are ignored and the zoom result is returned; a fit with one side given passes 0 for
// the other. With neither, 0 is returned.
int ExcelBookBase::SetPageLayout(std::optional<bool> landscape, std::optional<int> paper, std::optional<int> printZoom,
                             std::optional<int> pagesWide, std::optional<int> pagesTall) {
  if (landscape) SetLandscape(*landscape);
  if (paper) SetPaper(*paper);
  if (printZoom) return SetPrintZoom(*printZoom);
  if (pagesWide || pagesTall) return SetPrintFit(pagesWide.value_or(0), pagesTall.value_or(0));
  return 0;
}

// Each margin and centring flag is set only when given, so absent ones keep their current values.
void ExcelBookBase::SetMargins(std::optional<double> top, std::optional<double> bottom, std::optional<double> left,
                           std::optional<double> right, std::optional<bool> hCenter, std::optional<bool> vCenter) {
  if (top) SetMarginTop(*top);
  if (bottom) SetMarginBottom(*bottom);
  if (left) SetMarginLeft(*left);
  if (right) SetMarginRight(*right);
  if (hCenter) SetHCenter(*hCenter);
  if (vCenter) SetVCenter(*vCenter);
}

// A header or footer is set when its text or its margin is given; a missing text passes null and a
// missing margin 0.0. Only the footer's result is returned, and false when no footer part was
// given, even if the header was set.
bool ExcelBookBase::SetHeaderFooter(const std::optional<GbkText>& header, std::optional<double> headerMargin,
                                const std::optional<GbkText>& footer, std::optional<double> footerMargin) {
  if (header || headerMargin) SetHeader(header, headerMargin.value_or(0.0));
  if (footer || footerMargin) return SetFooter(footer, footerMargin.value_or(0.0));
  return false;
}

// The print area is set only when its first row is given, and repeated rows or columns only when
// their first index is given; the other bounds of each default to 0.
void ExcelBookBase::SetPrintOptions(std::optional<int> areaFirstRow, std::optional<int> areaLastRow,
                                std::optional<int> areaFirstCol, std::optional<int> areaLastCol,
                                std::optional<int> repeatFirstRow, std::optional<int> repeatLastRow,
                                std::optional<int> repeatFirstCol, std::optional<int> repeatLastCol,
                                std::optional<bool> printGridlines, std::optional<bool> printHeadings) {
  if (areaFirstRow)
    SetPrintArea(*areaFirstRow, areaLastRow.value_or(0), areaFirstCol.value_or(0), areaLastCol.value_or(0));
  if (repeatFirstRow) SetPrintRepeatRows(*repeatFirstRow, repeatLastRow.value_or(0));
  if (repeatFirstCol) SetPrintRepeatCols(*repeatFirstCol, repeatLastCol.value_or(0));
  if (printGridlines) SetPrintGridlines(*printGridlines);
  if (printHeadings) SetPrintRowCol(*printHeadings);
}

GbkText ExcelBookBase::Header() { return Text(XL(xlSheetHeaderA, sheetHandle)); }
bool ExcelBookBase::SetHeader(const std::optional<GbkText>& header, double margin) {
  return XL(xlSheetSetHeaderA, sheetHandle, Ptr(header), margin) == 1;
}
double ExcelBookBase::HeaderMargin() { return XL(xlSheetHeaderMarginA, sheetHandle); }
GbkText ExcelBookBase::Footer() { return Text(XL(xlSheetFooterA, sheetHandle)); }
bool ExcelBookBase::SetFooter(const std::optional<GbkText>& footer, double margin) {
  return XL(xlSheetSetFooterA, sheetHandle, Ptr(footer), margin) == 1;
}
double ExcelBookBase::FooterMargin() { return XL(xlSheetFooterMarginA, sheetHandle); }
bool ExcelBookBase::HCenter() { return XL(xlSheetHCenterA, sheetHandle) == 1; }
void ExcelBookBase::SetHCenter(bool on) { XL(xlSheetSetHCenterA, sheetHandle, Flag(on)); }
bool ExcelBookBase::VCenter() { return XL(xlSheetVCenterA, sheetHandle) == 1; }
void ExcelBookBase::SetVCenter(bool on) { XL(xlSheetSetVCenterA, sheetHandle, Flag(on)); }
double ExcelBookBase::MarginLeft() { return XL(xlSheetMarginLeftA, sheetHandle); }
void ExcelBookBase::SetMarginLeft(double margin) { XL(xlSheetSetMarginLeftA, sheetHandle, margin); }
double ExcelBookBase::MarginRight() { return XL(xlSheetMarginRightA, sheetHandle); }
void ExcelBookBase::SetMarginRight(double margin) { XL(xlSheetSetMarginRightA, sheetHandle, margin); }
double ExcelBookBase::MarginTop() { return XL(xlSheetMarginTopA, sheetHandle); }
void ExcelBookBase::SetMarginTop(double margin) { XL(xlSheetSetMarginTopA, sheetHandle, margin); }
double ExcelBookBase::MarginBottom() { return XL(xlSheetMarginBottomA, sheetHandle); }
void ExcelBookBase::SetMarginBottom(double margin) { XL(xlSheetSetMarginBottomA, sheetHandle, margin); }
bool ExcelBookBase::PrintRowCol() { return XL(xlSheetPrintRowColA, sheetHandle) == 1; }
void ExcelBookBase::SetPrintRowCol(bool on) { XL(xlSheetSetPrintRowColA, sheetHandle, Flag(on)); }
bool ExcelBookBase::PrintRepeatRows(int& firstRow, int& lastRow) {
  return XL(xlSheetPrintRepeatRowsA, sheetHandle, &firstRow, &lastRow) == 1;
}
void ExcelBookBase::SetPrintRepeatRows(int firstRow, int lastRow) {
  XL(xlSheetSetPrintRepeatRowsA, sheetHandle, firstRow, lastRow);
}
int ExcelBookBase::PrintRepeatCols(int& firstCol, int& lastCol) {
  return XL(xlSheetPrintRepeatColsA, sheetHandle, &firstCol, &lastCol);
}
void ExcelBookBase::SetPrintRepeatCols(int firstCol, int lastCol) {
  XL(xlSheetSetPrintRepeatColsA, sheetHandle, firstCol, lastCol);
}
bool ExcelBookBase::PrintArea(int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return XL(xlSheetPrintAreaA, sheetHandle, &firstRow, &lastRow, &firstCol, &lastCol) == 1;
}
void ExcelBookBase::SetPrintArea(int firstRow, int lastRow, int firstCol, int lastCol) {
  XL(xlSheetSetPrintAreaA, sheetHandle, firstRow, lastRow, firstCol, lastCol);
}
void ExcelBookBase::ClearPrintRepeats() { XL(xlSheetClearPrintRepeatsA, sheetHandle); }
void ExcelBookBase::ClearPrintArea() { XL(xlSheetClearPrintAreaA, sheetHandle); }

// ---- named ranges, tables, hyperlinks, filters, sheet settings ----------------

bool ExcelBookBase::GetNamedRange(const GbkText& name, int& firstRow, int& lastRow, int& firstCol, int& lastCol,
                              int scopeId, int* hidden) {
  return XL(xlSheetGetNamedRangeA, sheetHandle, name.c_str(), &firstRow, &lastRow, &firstCol, &lastCol, scopeId,
            hidden) == 1;
}
// scopeId passes through as given to choose where the name is defined.
bool ExcelBookBase::SetNamedRange(const GbkText& name, int firstRow, int lastRow, int firstCol, int lastCol, int scopeId) {
  return XL(xlSheetSetNamedRangeA, sheetHandle, name.c_str(), firstRow, lastRow, firstCol, lastCol, scopeId) == 1;
}
bool ExcelBookBase::DelNamedRange(const GbkText& name, int scopeId) {
  return XL(xlSheetDelNamedRangeA, sheetHandle, name.c_str(), scopeId) == 1;
}
int ExcelBookBase::NamedRangeSize() { return XL(xlSheetNamedRangeSizeA, sheetHandle); }
// Returns the name of the range at index and fills its bounds; scopeId and hidden may be null when
// not wanted.
GbkText ExcelBookBase::NamedRange(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol, int* scopeId,
                              int* hidden) {
  return Text(XL(xlSheetNamedRangeA, sheetHandle, index, &firstRow, &lastRow, &firstCol, &lastCol, scopeId, hidden));
}
int ExcelBookBase::TableSize() { return XL(xlSheetTableSizeA, sheetHandle); }
// Returns the table's name and fills its bounds and its header and totals row counts.
GbkText ExcelBookBase::Table(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol, int& headerRowCount,
                         int& totalsRowCount) {
  return Text(XL(xlSheetTableA, sheetHandle, index, &firstRow, &lastRow, &firstCol, &lastCol, &headerRowCount,
                 &totalsRowCount));
}
int ExcelBookBase::HyperlinkSize() { return XL(xlSheetHyperlinkSizeA, sheetHandle); }
GbkText ExcelBookBase::Hyperlink(int index, int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return Text(XL(xlSheetHyperlinkA, sheetHandle, index, &firstRow, &lastRow, &firstCol, &lastCol));
}
bool ExcelBookBase::DelHyperlink(int index) { return XL(xlSheetDelHyperlinkA, sheetHandle, index) == 1; }
void ExcelBookBase::AddHyperlink(const GbkText& link, int firstRow, int lastRow, int firstCol, int lastCol) {
  XL(xlSheetAddHyperlinkA, sheetHandle, link.c_str(), firstRow, lastRow, firstCol, lastCol);
}
// Takes the current sheet's auto-filter and makes it current for the AutoFilter* methods.
XlHandle ExcelBookBase::AutoFilter() {
  autoFilterHandle = XL(xlSheetAutoFilterA, sheetHandle);
  return autoFilterHandle;
}
void ExcelBookBase::ApplyFilter() { XL(xlSheetApplyFilterA, sheetHandle); }
void ExcelBookBase::RemoveFilter() { XL(xlSheetRemoveFilterA, sheetHandle); }
GbkText ExcelBookBase::Name() { return Text(XL(xlSheetNameA, sheetHandle)); }
void ExcelBookBase::SetName(const GbkText& name) { XL(xlSheetSetNameA, sheetHandle, name.c_str()); }
bool ExcelBookBase::Protect() { return XL(xlSheetProtectA, sheetHandle) == 1; }
void ExcelBookBase::SetProtect(bool on) { XL(xlSheetSetProtectA, sheetHandle, Flag(on)); }
// An absent password reaches the library as a null pointer.
void ExcelBookBase::SetProtectEx(bool on, const std::optional<GbkText>& password, int enhancedProtection) {
  XL(xlSheetSetProtectExA, sheetHandle, Flag(on), Ptr(password), enhancedProtection);
}
int ExcelBookBase::Hidden() { return XL(xlSheetHiddenA, sheetHandle); }
bool ExcelBookBase::SetHidden(int state) { return XL(xlSheetSetHiddenA, sheetHandle, state) == 1; }
void ExcelBookBase::GetTopLeftView(int& row, int& col) { XL(xlSheetGetTopLeftViewA, sheetHandle, &row, &col); }
void ExcelBookBase::SetTopLeftView(int row, int col) { XL(xlSheetSetTopLeftViewA, sheetHandle, row, col); }
bool ExcelBookBase::RightToLeft() { return XL(xlSheetRightToLeftA, sheetHandle) == 1; }
void ExcelBookBase::SetRightToLeft(bool on) { XL(xlSheetSetRightToLeftA, sheetHandle, Flag(on)); }
void ExcelBookBase::SetAutoFitArea(int firstRow, int firstCol, int lastRow, int lastCol) {
  XL(xlSheetSetAutoFitAreaA, sheetHandle, firstRow, firstCol, lastRow, lastCol);
}
// The relative flags are asked of the library only when the caller passes somewhere to put them,
// and each comes back true only for a returned 1.
void ExcelBookBase::AddrToRowCol(const GbkText& address, int& row, int& col, bool* rowRelative, bool* colRelative) {
  int rowRel = 0, colRel = 0;
  XL(xlSheetAddrToRowColA, sheetHandle, address.c_str(), &row, &col, rowRelative ? &rowRel : nullptr,
     colRelative ? &colRel : nullptr);
  if (rowRelative) *rowRelative = rowRel == 1;
  if (colRelative) *colRelative = colRel == 1;
}
GbkText ExcelBookBase::RowColToAddr(int row, int col, bool rowRelative, bool colRelative) {
  return Text(XL(xlSheetRowColToAddrA, sheetHandle, row, col, Flag(rowRelative), Flag(colRelative)));
}
void ExcelBookBase::SetTabColor(int color) { XL(xlSheetSetTabColorA, sheetHandle, color); }
void ExcelBookBase::SetTabRgbColor(int red, int green, int blue) {
  XL(xlSheetSetTabRgbColorA, sheetHandle, red, green, blue);
}
bool ExcelBookBase::AddIgnoredError(int firstRow, int firstCol, int lastRow, int lastCol, int errorKind) {
  return XL(xlSheetAddIgnoredErrorA, sheetHandle, firstRow, firstCol, lastRow, lastCol, errorKind) == 1;
}

// ---- formats ------------------------------------------------------------------

XlHandle ExcelBookBase::FormatFont() {
  // The current format's font becomes the current font, so the Font* methods then act on it.
  fontHandle = XL(xlFormatFontA, formatHandle);
  return fontHandle;
}
bool ExcelBookBase::FormatSetFont(XlHandle font) { return XL(xlFormatSetFontA, formatHandle, font) == 1; }
int ExcelBookBase::FormatNumFormat() { return XL(xlFormatNumFormatA, formatHandle); }
void ExcelBookBase::FormatSetNumFormat(int numFormatId) { XL(xlFormatSetNumFormatA, formatHandle, numFormatId); }
// Sets only the given alignment parts on the current format, in the listed order, and returns that
// format for SetCellFormat or a write call.
XlHandle ExcelBookBase::FormatSetAlignment(std::optional<int> alignH, std::optional<int> alignV, std::optional<int> indent,
                                       std::optional<int> rotation, std::optional<bool> wrap,
                                       std::optional<bool> shrinkToFit) {
  if (alignH) FormatSetAlignH(*alignH);
  if (alignV) FormatSetAlignV(*alignV);
  if (indent) FormatSetIndent(*indent);
  if (rotation) FormatSetRotation(*rotation);
  if (wrap) FormatSetWrap(*wrap);
  if (shrinkToFit) FormatSetShrinkToFit(*shrinkToFit);
  return formatHandle;
}
int ExcelBookBase::FormatAlignH() { return XL(xlFormatAlignHA, formatHandle); }
void ExcelBookBase::FormatSetAlignH(int align) { XL(xlFormatSetAlignHA, formatHandle, align); }
int ExcelBookBase::FormatAlignV() { return XL(xlFormatAlignVA, formatHandle); }
void ExcelBookBase::FormatSetAlignV(int align) { XL(xlFormatSetAlignVA, formatHandle, align); }
bool ExcelBookBase::FormatWrap() { return XL(xlFormatWrapA, formatHandle) == 1; }
void ExcelBookBase::FormatSetWrap(bool on) { XL(xlFormatSetWrapA, formatHandle, Flag(on)); }
int ExcelBookBase::FormatRotation() { return XL(xlFormatRotationA, formatHandle); }
bool ExcelBookBase::FormatSetRotation(int rotation) { return XL(xlFormatSetRotationA, formatHandle, rotation) == 1; }
int ExcelBookBase::FormatIndent() { return XL(xlFormatIndentA, formatHandle); }
void ExcelBookBase::FormatSetIndent(int indent) { XL(xlFormatSetIndentA, formatHandle, indent); }
bool ExcelBookBase::FormatShrinkToFit() { return XL(xlFormatShrinkToFitA, formatHandle) == 1; }
void ExcelBookBase::FormatSetShrinkToFit(bool on) { XL(xlFormatSetShrinkToFitA, formatHandle, Flag(on)); }
void ExcelBookBase::FormatSetBorder(int style) { XL(xlFormatSetBorderA, formatHandle, style); }
// Same pattern for borders: the general style and colour are applied before any side or diagonal
// setting given in the same call.
XlHandle ExcelBookBase::FormatSetBorders(std::optional<int> style, std::optional<int> color, std::optional<int> topStyle,
                                     std::optional<int> topColor, std::optional<int> bottomStyle,
                                     std::optional<int> bottomColor, std::optional<int> leftStyle,
                                     std::optional<int> leftColor, std::optional<int> rightStyle,
                                     std::optional<int> rightColor, std::optional<int> diagonal,
                                     std::optional<int> diagonalStyle, std::optional<int> diagonalColor) {
  if (style) FormatSetBorder(*style);
  if (color) FormatSetBorderColor(*color);
  if (topStyle) FormatSetBorderTop(*topStyle);
  if (topColor) FormatSetBorderTopColor(*topColor);
  if (bottomStyle) FormatSetBorderBottom(*bottomStyle);
  if (bottomColor) FormatSetBorderBottomColor(*bottomColor);
  if (leftStyle) FormatSetBorderLeft(*leftStyle);
  if (leftColor) FormatSetBorderLeftColor(*leftColor);
  if (rightStyle) FormatSetBorderRight(*rightStyle);
  if (rightColor) FormatSetBorderRightColor(*rightColor);
  if (diagonal) FormatSetBorderDiagonal(*diagonal);
  if (diagonalStyle) FormatSetBorderDiagonalStyle(*diagonalStyle);
  if (diagonalColor) FormatSetBorderDiagonalColor(*diagonalColor);
  return formatHandle;
}
void ExcelBookBase::FormatSetBorderColor(int color) { XL(xlFormatSetBorderColorA, formatHandle, color); }
int ExcelBookBase::FormatBorderLeft() { return XL(xlFormatBorderLeftA, formatHandle); }
void ExcelBookBase::FormatSetBorderLeft(int style) { XL(xlFormatSetBorderLeftA, formatHandle, style); }
int ExcelBookBase::FormatBorderRight() { return XL(xlFormatBorderRightA, formatHandle); }
void ExcelBookBase::FormatSetBorderRight(int style) { XL(xlFormatSetBorderRightA, formatHandle, style); }
int ExcelBookBase::FormatBorderTop() { return XL(xlFormatBorderTopA, formatHandle); }
void ExcelBookBase::FormatSetBorderTop(int style) { XL(xlFormatSetBorderTopA, formatHandle, style); }
int ExcelBookBase::FormatBorderBottom() { return XL(xlFormatBorderBottomA, formatHandle); }
void ExcelBookBase::FormatSetBorderBottom(int style) { XL(xlFormatSetBorderBottomA, formatHandle, style); }
int ExcelBookBase::FormatBorderLeftColor() { return XL(xlFormatBorderLeftColorA, formatHandle); }
void ExcelBookBase::FormatSetBorderLeftColor(int color) { XL(xlFormatSetBorderLeftColorA, formatHandle, color); }
int ExcelBookBase::FormatBorderRightColor() { return XL(xlFormatBorderRightColorA, formatHandle); }
void ExcelBookBase::FormatSetBorderRightColor(int color) { XL(xlFormatSetBorderRightColorA, formatHandle, color); }
int ExcelBookBase::FormatBorderTopColor() { return XL(xlFormatBorderTopColorA, formatHandle); }
void ExcelBookBase::FormatSetBorderTopColor(int color) { XL(xlFormatSetBorderTopColorA, formatHandle, color); }
int ExcelBookBase::FormatBorderBottomColor() { return XL(xlFormatBorderBottomColorA, formatHandle); }
void ExcelBookBase::FormatSetBorderBottomColor(int color) { XL(xlFormatSetBorderBottomColorA, formatHandle, color); }
int ExcelBookBase::FormatBorderDiagonal() { return XL(xlFormatBorderDiagonalA, formatHandle); }
void ExcelBookBase::FormatSetBorderDiagonal(int diagonal) { XL(xlFormatSetBorderDiagonalA, formatHandle, diagonal); }
int ExcelBookBase::FormatBorderDiagonalStyle() { return XL(xlFormatBorderDiagonalStyleA, formatHandle); }
void ExcelBookBase::FormatSetBorderDiagonalStyle(int style) { XL(xlFormatSetBorderDiagonalStyleA, formatHandle, style); }
int ExcelBookBase::FormatBorderDiagonalColor() { return XL(xlFormatBorderDiagonalColorA, formatHandle); }
void ExcelBookBase::FormatSetBorderDiagonalColor(int color) { XL(xlFormatSetBorderDiagonalColorA, formatHandle, color); }
int ExcelBookBase::FormatFillPattern() { return XL(xlFormatFillPatternA, formatHandle); }
void ExcelBookBase::FormatSetFillPattern(int pattern) { XL(xlFormatSetFillPatternA, formatHandle, pattern); }
// Sets only the given fill and protection parts on the current format and returns it.
XlHandle ExcelBookBase::FormatSetFill(std::optional<int> pattern, std::optional<int> foreground,
                                  std::optional<int> background, std::optional<bool> locked,
                                  std::optional<bool> hidden) {
  if (pattern) FormatSetFillPattern(*pattern);
  if (foreground) FormatSetPatternForegroundColor(*foreground);
  if (background) FormatSetPatternBackgroundColor(*background);
  if (locked) FormatSetLocked(*locked);
  if (hidden) FormatSetHidden(*hidden);
  return formatHandle;
}
int ExcelBookBase::FormatPatternForegroundColor() { return XL(xlFormatPatternForegroundColorA, formatHandle); }
void ExcelBookBase::FormatSetPatternForegroundColor(int color) {
  XL(xlFormatSetPatternForegroundColorA, formatHandle, color);
}
int ExcelBookBase::FormatPatternBackgroundColor() { return XL(xlFormatPatternBackgroundColorA, formatHandle); }
void ExcelBookBase::FormatSetPatternBackgroundColor(int color) {
  XL(xlFormatSetPatternBackgroundColorA, formatHandle, color);
}
bool ExcelBookBase::FormatLocked() { return XL(xlFormatLockedA, formatHandle) == 1; }
void ExcelBookBase::FormatSetLocked(bool on) { XL(xlFormatSetLockedA, formatHandle, Flag(on)); }
bool ExcelBookBase::FormatHidden() { return XL(xlFormatHiddenA, formatHandle) == 1; }
void ExcelBookBase::FormatSetHidden(bool on) { XL(xlFormatSetHiddenA, formatHandle, Flag(on)); }

// ---- fonts --------------------------------------------------------------------

int ExcelBookBase::FontSize() { return XL(xlFontSizeA, fontHandle); }
void ExcelBookBase::FontSetSize(int size) { XL(xlFontSetSizeA, fontHandle, size); }
bool ExcelBookBase::FontItalic() { return XL(xlFontItalicA, fontHandle) == 1; }
void ExcelBookBase::FontSetItalic(bool on) { XL(xlFontSetItalicA, fontHandle, Flag(on)); }
bool ExcelBookBase::FontStrikeOut() { return XL(xlFontStrikeOutA, fontHandle) == 1; }
void ExcelBookBase::FontSetStrikeOut(bool on) { XL(xlFontSetStrikeOutA, fontHandle, Flag(on)); }
int ExcelBookBase::FontColor() { return XL(xlFontColorA, fontHandle); }
void ExcelBookBase::FontSetColor(int color) { XL(xlFontSetColorA, fontHandle, color); }
bool ExcelBookBase::FontBold() { return XL(xlFontBoldA, fontHandle) == 1; }
void ExcelBookBase::FontSetBold(bool on) { XL(xlFontSetBoldA, fontHandle, Flag(on)); }
int ExcelBookBase::FontScript() { return XL(xlFontScriptA, fontHandle); }
void ExcelBookBase::FontSetScript(int script) { XL(xlFontSetScriptA, fontHandle, script); }
int ExcelBookBase::FontUnderline() { return XL(xlFontUnderlineA, fontHandle); }
void ExcelBookBase::FontSetUnderline(int underline) { XL(xlFontSetUnderlineA, fontHandle, underline); }
GbkText ExcelBookBase::FontName() { return Text(XL(xlFontNameA, fontHandle)); }
int ExcelBookBase::FontSetName(const GbkText& name) { return XL(xlFontSetNameA, fontHandle, name.c_str()); }
// Sets each given property on the current font in turn; their results, such as FontSetName's, are
// dropped.
void ExcelBookBase::FontSetAll(const std::optional<GbkText>& name, std::optional<int> size, std::optional<int> color,
                           std::optional<bool> bold, std::optional<bool> italic, std::optional<int> underline,
                           std::optional<bool> strikeOut, std::optional<int> script) {
  if (name) FontSetName(*name);
  if (size) FontSetSize(*size);
  if (color) FontSetColor(*color);
  if (bold) FontSetBold(*bold);
  if (italic) FontSetItalic(*italic);
  if (underline) FontSetUnderline(*underline);
  if (strikeOut) FontSetStrikeOut(*strikeOut);
  if (script) FontSetScript(*script);
}

// ---- auto-filters and filter columns ------------------------------------------

bool ExcelBookBase::AutoFilterGetRef(int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return XL(xlAutoFilterGetRefA, autoFilterHandle, &firstRow, &lastRow, &firstCol, &lastCol) == 1;
}
void ExcelBookBase::AutoFilterSetRef(int firstRow, int lastRow, int firstCol, int lastCol) {
  XL(xlAutoFilterSetRefA, autoFilterHandle, firstRow, lastRow, firstCol, lastCol);
}
// The column filter becomes current for the FilterColumn* methods.
XlHandle ExcelBookBase::AutoFilterColumn(int columnId) {
  filterColumnHandle = XL(xlAutoFilterColumnA, autoFilterHandle, columnId);
  return filterColumnHandle;
}
int ExcelBookBase::AutoFilterColumnSize() { return XL(xlAutoFilterColumnSizeA, autoFilterHandle); }
// Same as AutoFilterColumn, but chooses the column by its position among the filter's columns.
XlHandle ExcelBookBase::AutoFilterColumnByIndex(int index) {
  filterColumnHandle = XL(xlAutoFilterColumnByIndexA, autoFilterHandle, index);
  return filterColumnHandle;
}
bool ExcelBookBase::AutoFilterGetSortRange(int& firstRow, int& lastRow, int& firstCol, int& lastCol) {
  return XL(xlAutoFilterGetSortRangeA, autoFilterHandle, &firstRow, &lastRow, &firstCol, &lastCol) == 1;
}
// descending is true only for a returned 1 and is set even when the call fails.
bool ExcelBookBase::AutoFilterGetSort(int& columnIndex, bool& descending) {
  int desc = 0;
  bool ok = XL(xlAutoFilterGetSortA, autoFilterHandle, &columnIndex, &desc) == 1;
  descending = desc == 1;
  return ok;
}
bool ExcelBookBase::AutoFilterSetSort(int columnIndex, bool descending) {
  return XL(xlAutoFilterSetSortA, autoFilterHandle, columnIndex, Flag(descending)) == 1;
}
int ExcelBookBase::FilterColumnIndex() { return XL(xlFilterColumnIndexA, filterColumnHandle); }
int ExcelBookBase::FilterColumnFilterType() { return XL(xlFilterColumnFilterTypeA, filterColumnHandle); }
int ExcelBookBase::FilterColumnFilterSize() { return XL(xlFilterColumnFilterSizeA, filterColumnHandle); }
GbkText ExcelBookBase::FilterColumnFilter(int index) { return Text(XL(xlFilterColumnFilterA, filterColumnHandle, index)); }
void ExcelBookBase::FilterColumnAddFilter(const GbkText& value) {
  XL(xlFilterColumnAddFilterA, filterColumnHandle, value.c_str());
}
// top is true only for a returned 1; value and percent are written by the library directly.
bool ExcelBookBase::FilterColumnGetTop10(double& value, bool& top, int& percent) {
  int isTop = 0;
  bool ok = XL(xlFilterColumnGetTop10A, filterColumnHandle, &value, &isTop, &percent) == 1;
  top = isTop == 1;
  return ok;
}
void ExcelBookBase::FilterColumnSetTop10(double value, bool top, int percent) {
  XL(xlFilterColumnSetTop10A, filterColumnHandle, value, Flag(top), percent);
}
// Null value pointers from the library come back as empty texts; andOp is true only for 1.
bool ExcelBookBase::FilterColumnGetCustomFilter(int& operator1, GbkText& value1, int& operator2, GbkText& value2,
                                            bool& andOp) {
  const char* v1 = nullptr;
  const char* v2 = nullptr;
  int both = 0;
  bool ok = XL(xlFilterColumnGetCustomFilterA, filterColumnHandle, &operator1, &v1, &operator2, &v2, &both) == 1;
  value1 = Text(v1);
  value2 = Text(v2);
  andOp = both == 1;
  return ok;
}
void ExcelBookBase::FilterColumnSetCustomFilter(int op, const GbkText& value) {
  XL(xlFilterColumnSetCustomFilterA, filterColumnHandle, op, value.c_str());
}
void ExcelBookBase::FilterColumnSetCustomFilterEx(int operator1, const GbkText& value1, int operator2,
                                              const GbkText& value2, bool andOp) {
  XL(xlFilterColumnSetCustomFilterExA, filterColumnHandle, operator1, value1.c_str(), operator2, value2.c_str(),
     Flag(andOp));
}
void ExcelBookBase::FilterColumnClear() { XL(xlFilterColumnClearA, filterColumnHandle); }
void ExcelBookBase::Placeholder1() {}

// ---- data validation, pictures, sheets ------------------------------------------

void ExcelBookBase::AddDataValidation(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                                  const GbkText& value1, const GbkText& value2) {
  XL(xlSheetAddDataValidationA, sheetHandle, type, op, firstRow, lastRow, firstCol, lastCol, value1.c_str(),
     value2.c_str());
}
// Each absent prompt or error text reaches the library as a null pointer; the four flags go as 0
// or 1.
void ExcelBookBase::AddDataValidationEx(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                                    const GbkText& value1, const GbkText& value2, bool allowBlank, bool hideDropDown,
                                    bool showInputMessage, bool showErrorMessage,
                                    const std::optional<GbkText>& promptTitle, const std::optional<GbkText>& prompt,
                                    const std::optional<GbkText>& errorTitle, const std::optional<GbkText>& error,
                                    int errorStyle) {
  XL(xlSheetAddDataValidationExA, sheetHandle, type, op, firstRow, lastRow, firstCol, lastCol, value1.c_str(),
     value2.c_str(), Flag(allowBlank), Flag(hideDropDown), Flag(showInputMessage), Flag(showErrorMessage),
     Ptr(promptTitle), Ptr(prompt), Ptr(errorTitle), Ptr(error), errorStyle);
}
void ExcelBookBase::AddDataValidationDouble(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                                        double value1, double value2) {
  XL(xlSheetAddDataValidationDoubleA, sheetHandle, type, op, firstRow, lastRow, firstCol, lastCol, value1, value2);
}
void ExcelBookBase::AddDataValidationDoubleEx(int type, int op, int firstRow, int lastRow, int firstCol, int lastCol,
                                          double value1, double value2, bool allowBlank, bool hideDropDown,
                                          bool showInputMessage, bool showErrorMessage,
                                          const std::optional<GbkText>& promptTitle,
                                          const std::optional<GbkText>& prompt,
                                          const std::optional<GbkText>& errorTitle,
                                          const std::optional<GbkText>& error, int errorStyle) {
  XL(xlSheetAddDataValidationDoubleExA, sheetHandle, type, op, firstRow, lastRow, firstCol, lastCol, value1, value2,
     Flag(allowBlank), Flag(hideDropDown), Flag(showInputMessage), Flag(showErrorMessage), Ptr(promptTitle),
     Ptr(prompt), Ptr(errorTitle), Ptr(error), errorStyle);
}
void ExcelBookBase::RemoveDataValidations() { XL(xlSheetRemoveDataValidationsA, sheetHandle); }
int ExcelBookBase::AddPictureAsLink(const GbkText& fileName, bool insert) {
  return XL(xlBookAddPictureAsLinkA, bookHandle, fileName.c_str(), Flag(insert));
}
int ExcelBookBase::MoveSheet(int sourceIndex, int destIndex) {
  return XL(xlBookMoveSheetA, bookHandle, sourceIndex, destIndex);
}
void ExcelBookBase::Placeholder2() {}
int ExcelBookBase::LoadWithoutEmptyCells(const GbkText& fileName) {
  return XL(xlBookLoadWithoutEmptyCellsA, bookHandle, fileName.c_str());
}
void ExcelBookBase::Placeholder3() {}
int ExcelBookBase::LoadInfo(const GbkText& fileName) { return XL(xlBookLoadInfoA, bookHandle, fileName.c_str()); }
// Reads a sheet's name through the book by index without changing the current sheet, unlike
// GetSheet.
GbkText ExcelBookBase::SheetNameAt(int index) { return Text(XL(xlBookGetSheetNameA, bookHandle, index)); }
void ExcelBookBase::Placeholder4() {}

// ---- handle setters ---------------------------------------------------------------

void ExcelBookBase::SetBookHandle(XlHandle handle) { bookHandle = handle; }
void ExcelBookBase::SetSheetHandle(XlHandle handle) { sheetHandle = handle; }
void ExcelBookBase::SetFormatHandle(XlHandle handle) { formatHandle = handle; }
void ExcelBookBase::SetFontHandle(XlHandle handle) { fontHandle = handle; }
void ExcelBookBase::SetAutoFilterHandle(XlHandle handle) { autoFilterHandle = handle; }
void ExcelBookBase::SetFilterColumnHandle(XlHandle handle) { filterColumnHandle = handle; }
// AddRichString does not make its result current; it must be passed here before the RichString*
// methods.
void ExcelBook::SetRichStringHandle(XlHandle handle) { richStringHandle = handle; }
void ExcelBook::Placeholder5() {}

// ---- rich text, pictures, calculation ---------------------------------------------

XlHandle ExcelBook::AddRichString() { return XL(xlBookAddRichStringA, bookHandle); }
XlHandle ExcelBook::ReadRichStr(int row, int col, XlHandle* format) {
  return XL(xlSheetReadRichStrA, sheetHandle, row, col, format);
}
int ExcelBook::WriteRichStr(int row, int col, XlHandle richString, XlHandle format) {
  return XL(xlSheetWriteRichStrA, sheetHandle, row, col, richString, format);
}
// Adds a font with template 0 to the current rich string and returns it without making it the
// current font.
XlHandle ExcelBook::RichStringAddFont() { return XL(xlRichStringAddFontA, richStringHandle, 0); }
int ExcelBook::RichStringAddText(const GbkText& text, XlHandle font) {
  return XL(xlRichStringAddTextA, richStringHandle, text.c_str(), font);
}
GbkText ExcelBook::RichStringGetText(int index, XlHandle* font) {
  return Text(XL(xlRichStringGetTextA, richStringHandle, index, font));
}
int ExcelBook::RichStringTextSize() { return XL(xlRichStringTextSizeA, richStringHandle); }
int ExcelBook::RemovePicture(int row, int col) { return XL(xlSheetRemovePictureA, sheetHandle, row, col); }
int ExcelBook::RemovePictureByIndex(int index) { return XL(xlSheetRemovePictureByIndexA, sheetHandle, index); }
int ExcelBook::CalcMode() { return XL(xlBookCalcModeA, bookHandle); }
void ExcelBook::SetCalcMode(int mode) { XL(xlBookSetCalcModeA, bookHandle, mode); }

// ---- routines of the class ---------------------------------------------------------

bool ExcelBookBase::IsNumericText(const GbkText& text) {
  int points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') continue;
    // points counts only the points seen, so the second one fails the test.
    if (c == '.' && ++points <= 1) continue;
    if ((c == '+' || c == '-') && i == 0) continue;
    return false;
  }
  return true;
}

// Sorts a text into 0 empty, 1 string, 2 boolean, 3 formula, 4 number or 5 date, rewriting it for
// kinds 2, 3 and 5 into what WriteCellText writes. The tests run in order, so a text that starts
// with a nonzero number can only be a number, date or string: "3=x" is a string.
int ExcelBookBase::ClassifyCellText(GbkText& text) {
  if (text.empty()) return 0;
  if (IsNumericText(text)) return 4;
  // A leading nonzero number gates the date test, as 2024 does for "2024-01-05"; anything else
  // that starts with one, such as "1e5" or "12 kg", is a string.
  double v = LeadingNumber(text);
  if (std::fabs(v) > 0.0000001) {
    std::optional<double> d = ReadDateTime(text);
    // The text must match the start of the date's canonical form, so "2024-01-05" and "2024-01-05
    // 08:30" qualify but "2024-1-5" stays a string.
    if (d && FormatDatePicture(*d, "yyyy-MM-dd HH:mm:ss").rfind(text, 0) == 0) {
      // The text becomes the serial as Number13 gives it: "1900-01-01 12:00" becomes "2.5".
      text = Number13(ExcelDateSerial(*d));
      return 5;
    }
    return 1;
  }
  // Only the upper-case words count; "true" and "True" are strings.
  if (text == "TRUE" || text == "FALSE") {
    text = text == "TRUE" ? "1" : "0";
    return 2;
  }
  // The '=' is dropped and the rest is the formula: "=A1+1" becomes "A1+1".
  if (text[0] == '=') {
    text.erase(0, 1);
    return 3;
  }
  // A leading apostrophe forces a string. When the rest would be a boolean, formula, number or
  // date, the apostrophe is dropped so the cell shows the rest as written: "'123" becomes "123",
  // and "'TRUE" stays "TRUE" because only the probe is rewritten. Otherwise the apostrophe stays,
  // as in "'abc".
  if (text[0] == '\'') {
    GbkText rest = text.substr(1);
    GbkText probe = rest;
    int kind = ClassifyCellText(probe);
    if (kind >= 2 && kind <= 5) text = rest;
    return 1;
  }
  return 1;
}

double ExcelBookBase::ExcelDateSerial(double oleDate) {
  // OLE dates count from 1899-12-30, so 1900-01-01 is day 2.
  const double jan1st1900 = 2.0;
  // The two constants cancel, so the result equals the OLE date: 2.25, for 1900-01-01 06:00, gives
  // 2.25.
  return oleDate - jan1st1900 + 2.0;
}

GbkText ExcelBookBase::FormatDatePicture(double oleDate, const GbkText& picture) {
  // Before 1899-12-30 the whole part counts days back and the fraction is
  // still the time of that day (-1.25 is 1899-12-29 06:00).
  double whole = std::trunc(oleDate);
  // The time is rounded to whole seconds; a fraction that rounds to a full day carries into the
  // next one, so 0.9999999 formats as 1899-12-31 00:00:00 rather than 24:00:00.
  long long seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
  long long days = static_cast<long long>(whole);
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  const civil_date::Civil date = civil_date::CivilFromDays(days + kOleEpoch);
  const int year = static_cast<int>(date.year), month = date.month, day = date.day;
  const int hour = static_cast<int>(seconds / 3600), minute = static_cast<int>(seconds / 60 % 60),
            second = static_cast<int>(seconds % 60);
  GbkText s = picture;
  // Longer tokens go first so "MM" is not taken as two "M"s; months are upper case and minutes
  // lower case: "yyyy-MM-dd HH:mm:ss" at 2.25 gives "1900-01-01 06:00:00".
  ReplaceAll(s, "yyyy", std::to_string(year));
  ReplaceAll(s, "yy", Two(year % 100));
  ReplaceAll(s, "MM", Two(month));
  ReplaceAll(s, "M", std::to_string(month));
  ReplaceAll(s, "dd", Two(day));
  ReplaceAll(s, "d", std::to_string(day));
  ReplaceAll(s, "HH", Two(hour));
  ReplaceAll(s, "H", std::to_string(hour));
  ReplaceAll(s, "mm", Two(minute));
  ReplaceAll(s, "m", std::to_string(minute));
  ReplaceAll(s, "ss", Two(second));
  ReplaceAll(s, "s", std::to_string(second));
  return s;
}

// Turns a one-based column number into letters in bijective base 26: 1 gives A, 26 Z, 27 AA, 28 AB
// and 703 AAA; below 1 the text is empty.
GbkText ExcelBookBase::ColumnLetters(int col) {
  if (col < 1) return GbkText();
  int n = col - 1;
  GbkText s(1, static_cast<char>('A' + n % 26));
  while (n / 26 > 0) {
    // Subtracting 1 on each step leaves the base without a zero digit: for 28, n is 27 and the
    // last letter B, then 27 / 26 - 1 = 0 gives A.
    n = n / 26 - 1;
    s.insert(s.begin(), static_cast<char>('A' + n % 26));
  }
  return s;
}

// One-based row and column: row 5, column 3 gives "C5"; a column below 1 leaves only the row
// number.
GbkText ExcelBookBase::CellAddress(int row, int col) { return ColumnLetters(col) + std::to_string(row); }

GbkText ExcelBookBase::RangeAddress(int firstRow, int firstCol, int lastRow, int lastCol) {
  // A sheet without cells has no used range to name.
  if (lastRow < firstRow || lastCol < firstCol || firstRow < 1 || firstCol < 1) return GbkText();
  // Always two cells, even for a single one: 1, 1, 1, 1 gives "A1:A1".
  return CellAddress(firstRow, firstCol) + ":" + CellAddress(lastRow, lastCol);
}
