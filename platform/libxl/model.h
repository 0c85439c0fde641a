// In-memory workbook model behind the handles of libxl.dll.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libxl_api.h"

namespace xl {

enum class Kind : uint8_t { Book, Sheet, Format, Font, AutoFilter, FilterColumn, RichString };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object();
  Kind kind;
  uint32_t handle = 0;
};

struct Book;

struct Font : Object {
  Font() : Object(Kind::Font) {}
  Book* book = nullptr;
  std::string name = "Arial";  // UTF-8
  int size = 10;
  bool italic = false, strikeOut = false, bold = false;
  int color = 0x7FFF;  // automatic
  int script = 0, underline = 0;
  void CopyFrom(const Font& o) {
    name = o.name; size = o.size; italic = o.italic; strikeOut = o.strikeOut; bold = o.bold;
    color = o.color; script = o.script; underline = o.underline;
  }
};

struct Format : Object {
  Format() : Object(Kind::Format) {}
  Book* book = nullptr;
  Font* font = nullptr;
  int numFormat = 0;
  int alignH = 0, alignV = 2, rotation = 0, indent = 0;
  bool wrap = false, shrinkToFit = false, locked = true, hidden = false;
  int borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
  int borderLeftColor = 8, borderRightColor = 8, borderTopColor = 8, borderBottomColor = 8;
  int borderDiagonal = 0, borderDiagonalStyle = 0, borderDiagonalColor = 8;
  int fillPattern = 0, patternForegroundColor = 64, patternBackgroundColor = 65;
  void CopyFrom(const Format& o) {
    Font* keepFont = o.font;
    Book* keepBook = book;
    uint32_t h = handle;
    *this = o;
    handle = h; book = keepBook; font = keepFont;
  }
  Format& operator=(const Format&) = default;
};

struct RichRun {
  std::string text;  // UTF-8
  Font* font = nullptr;
};

struct RichString : Object {
  RichString() : Object(Kind::RichString) {}
  Book* book = nullptr;
  std::vector<RichRun> runs;
  std::string Plain() const {
    std::string s;
    for (auto& r : runs) s += r.text;
    return s;
  }
};

struct Range {
  int rowFirst = 0, rowLast = 0, colFirst = 0, colLast = 0;
  bool Contains(int r, int c) const { return r >= rowFirst && r <= rowLast && c >= colFirst && c <= colLast; }
};

struct Cell {
  uint8_t type = 0;  // CELLTYPE_*
  bool isFormula = false;
  uint8_t error = 0;
  Format* format = nullptr;
  double num = 0;
  std::string str;      // string value (UTF-8), or the cached string of a formula
  std::string formula;  // formula text without "=" (A1 notation)
  std::vector<RichRun> rich;  // runs when the string was written as a rich string
};

struct RowInfo {
  double height = -1;  // -1: default
  bool hidden = false;
  Format* format = nullptr;
  int level = 0;
  bool collapsed = false;
};

struct ColInfo {
  double width = -1;
  bool hidden = false;
  Format* format = nullptr;
  int level = 0;
  bool collapsed = false;
};

struct Comment {
  std::string text, author;
  int width = 129, height = 75;
  bool operator==(const Comment& o) const { return text == o.text && author == o.author; }
};

struct SheetPicture {
  int pictureId = 0, row = 0, col = 0, width = 0, height = 0, offsetX = 0, offsetY = 0, pos = 0;
};

struct Hyperlink {
  std::string target;
  Range range;
  std::string display, tooltip;  // what the file gave besides the target
};

// One relationship of an .xlsx part that the model does not make itself,
// carried to the saved file: the target is the part's name in the package
// (or the outside address when external).
struct XlsxRel {
  std::string id, type, target;
  bool external = false;
};

struct DataValidation {
  int type = 0, op = 0;
  Range range;
  std::string value1, value2;
  double number1 = 0, number2 = 0;
  bool isDouble = false;
  bool allowBlank = true, hideDropDown = false, showInputMessage = true, showErrorMessage = true;
  std::string promptTitle, prompt, errorTitle, error;
  int errorStyle = 0;
};

struct IgnoredError {
  Range range;
  int kind = 0;
};

struct Sheet;

struct NamedRange {
  std::string name;  // UTF-8
  Range range;
  Sheet* sheet = nullptr;       // the sheet the range lies on
  Sheet* scopeSheet = nullptr;  // null: the whole book
  bool hidden = false;
};

struct Sheet;
struct AutoFilter;

struct FilterColumn : Object {
  FilterColumn() : Object(Kind::FilterColumn) {}
  AutoFilter* owner = nullptr;
  int index = 0;
  int filterType = 7;  // not set
  std::vector<std::string> values;
  double top10Value = 0;
  bool top10Top = true, top10Percent = false;
  int op1 = 0, op2 = 0;
  std::string v1, v2;
  bool andOp = false;
};

struct AutoFilter : Object {
  AutoFilter() : Object(Kind::AutoFilter) {}
  Sheet* sheet = nullptr;
  bool hasRef = false;
  Range ref;
  std::vector<std::unique_ptr<FilterColumn>> columns;
  int sortColumn = -1;
  bool sortDescending = false;
};

using Row = std::map<int, Cell>;

struct Sheet : Object {
  Sheet() : Object(Kind::Sheet) {}
  ~Sheet() override;
  Book* book = nullptr;
  std::string name;  // UTF-8
  int state = 0;     // SHEETSTATE_*
  int type = 0;      // SHEETTYPE_*
  std::map<int, Row> rows;
  std::map<int, RowInfo> rowInfo;
  std::map<int, ColInfo> colInfo;
  std::vector<Range> merges;
  std::map<std::pair<int, int>, Comment> comments;
  std::vector<SheetPicture> pictures;
  std::vector<Hyperlink> hyperlinks;
  std::vector<int> horBreaks, verBreaks;
  std::vector<DataValidation> validations;
  std::vector<IgnoredError> ignoredErrors;
  std::unique_ptr<AutoFilter> autoFilter;
  int splitRow = 0, splitCol = 0;
  bool summaryBelow = true, summaryRight = true;
  bool displayGridlines = true, printGridlines = false, printRowCol = false;
  int zoom = 100, printZoom = 100, fitWidth = 1, fitHeight = 1;
  bool fitToPage = false;
  bool landscape = false;
  int paper = 0;
  std::string header, footer;
  double headerMargin = 0.5, footerMargin = 0.5;
  bool hCenter = false, vCenter = false;
  double marginLeft = 0.75, marginRight = 0.75, marginTop = 1, marginBottom = 1;
  bool hasRepeatRows = false, hasRepeatCols = false, hasPrintArea = false;
  int repeatRowFirst = 0, repeatRowLast = 0, repeatColFirst = 0, repeatColLast = 0;
  Range printArea;
  bool protect = false;
  std::string password;
  int enhancedProtection = -1;
  int topRow = 0, leftCol = 0;
  bool rightToLeft = false;
  int tabColor = -1;
  Range autoFitArea;
  bool hasAutoFitArea = false;
  // What the file held on this sheet that the model does not keep (a saved
  // copy would lose it), named for the user: "pictures", "charts", ...
  std::set<std::string> unkept;
  // An .xls sheet's drawing records (pictures and the comments beside them),
  // written back as they were read, with the comments they held then. Rows
  // or columns moved since make them point at the wrong cells.
  std::string rawDrawing;
  std::map<std::pair<int, int>, Comment> rawComments;
  bool rawDrawingMoved = false;
  // An .xlsx sheet's parts the model does not read (drawings with charts and
  // pictures, tables, pivot tables, conditional formats, ...), written back
  // as they were: the sheet's own relationships to kept parts, and the XML
  // of its elements by their place in the worksheet's element order.
  std::vector<XlsxRel> xlsxRels;
  std::map<int, std::string> xlsxKept;
  std::string xlsxRootAttrs;  // namespace declarations the kept XML uses
  std::string xlsxCodeName;
  bool xlsxNotesKept = false;  // the comments and their drawing go back as they were (rawComments)
  // A chart sheet (or a sheet of another kind) is its part, kept whole.
  std::string xlsxPart, xlsxPartType;
  std::string loadedName;  // the name the sheet had in the file
  // An .xls sheet's records the model does not read (default column width,
  // conditional formats, data validations, filters, tab colour, ...), kept
  // as the file had them, by where they go: before the cells, after the
  // drawing, after the window settings, with the conditional formats, and
  // after the hyperlinks.
  std::string xlsRaw[5];
  std::string xlsChartStream;  // an .xls chart sheet: its records, BOF to EOF, as they were
  std::set<int> xlsRawIds;
  bool xlsFrozen = false;

  Cell* Find(int row, int col);
  const Cell* Find(int row, int col) const;
  Cell& At(int row, int col);  // creates
  void Erase(int row, int col);
  // First and one-past-last column holding a cell (0, 0 without cells). Kept
  // until cells come or go, since callers ask for them in their loops.
  std::pair<int, int> ColumnBounds();
  void Changed() {
    boundsValid = false;
    lastRowValid = false;
  }
  bool boundsValid = false;
  // Readers go cell by cell along a row: remember the row last looked up.
  std::map<int, Row>::iterator lastRow;
  bool lastRowValid = false;
  std::pair<int, int> bounds{0, 0};
};

struct Picture {
  std::string data;
  int type = PICTURETYPE_ERROR;
  std::string linkPath;
};

struct Book : Object {
  Book() : Object(Kind::Book) {}
  ~Book() override;
  bool xml = false;
  std::vector<std::unique_ptr<Sheet>> sheets;
  std::vector<std::unique_ptr<Format>> formats;
  std::vector<std::unique_ptr<Font>> fonts;
  std::vector<std::unique_ptr<RichString>> richStrings;
  std::map<int, std::string> customNumFormats;  // id (>= 164) -> picture
  std::vector<Picture> pictures;
  std::vector<NamedRange> names;
  std::string error = "ok";
  bool date1904 = false, isTemplate = false, refR1C1 = false, rgbMode = false;
  int calcMode = 1;  // automatic
  int activeSheet = 0;
  int biffVersion = 0x600;
  std::string locale;
  std::set<std::string> unkept;  // as Sheet::unkept, for the book as a whole
  std::string palette;  // an .xls file's own colour palette (PALETTE record data), written back as it was
  std::string rawDrawingGroup;  // the .xls drawing group records that go with Sheet::rawDrawing
  // The parts of an .xlsx package the model does not make, written back as
  // they were (theme, charts, drawings and their pictures, pivot caches,
  // macros, printer settings, custom XML, document properties, ...).
  struct XlsxPackage {
    std::map<std::string, std::string> parts;         // name -> bytes
    std::map<std::string, std::string> overrides;     // "/name" -> content type
    std::map<std::string, std::string> defaults;      // extension -> content type
    std::vector<XlsxRel> rootRels, workbookRels;
    std::map<int, std::string> workbookKept;          // as Sheet::xlsxKept, for workbook.xml
    std::string workbookRootAttrs, workbookCodeName;
    int loadedCalcMode = 1;  // what the kept calcPr says
    std::string stylesKept, stylesRootAttrs;          // dxfs, tableStyles, colors, extLst
    std::vector<std::pair<Sheet*, std::string>> names;  // defined names kept as XML, with their scope
    std::vector<std::string> loadedSheetNames;
  };
  XlsxPackage xlsx;
  // What an .xls file holds besides what the model reads: records of the
  // workbook globals (before the window settings, and before the shared
  // strings), names the model can't read (NAME records), the sheets that
  // the file's EXTERNSHEET entries name (for the 3-D references of kept
  // records), and the compound file's other streams and storages (macros,
  // document properties), all written back as they were.
  std::string xlsGlobalsHead, xlsGlobalsTail;
  std::vector<std::string> xlsNames;
  std::vector<Sheet*> xlsExternSheets;
  std::vector<Sheet*> xlsLoadedSheets;  // the sheets in the order the file had them
  struct OleEntry {
    std::string path;  // "/"-separated
    bool storage = false;
    std::string bytes;
  };
  std::vector<OleEntry> xlsOle;
  // Returned texts live here until the next call that returns a text.
  std::string ret[16];
  int retNext = 0;
  std::string saved;  // bytes handed out by SaveRaw

  int SheetIndex(const Sheet* s) const {
    for (size_t i = 0; i < sheets.size(); ++i)
      if (sheets[i].get() == s) return static_cast<int>(i);
    return -1;
  }

  const char* Ret(std::string s);
  void Reset();  // an empty book with its default font and format
  Font* NewFont();
  Format* NewFormat();
  Sheet* NewSheet(const std::string& name);
  Format* DefaultFormat() { return formats.empty() ? nullptr : formats[0].get(); }
  bool Fail(std::string message) { error = std::move(message); return false; }
  bool Ok() { error = "ok"; return true; }
};

// Texts at the ANSI entry points: code page 936 (GB18030) outside, UTF-8
// inside. Out hands an ASCII text of the model out in place and converts the
// others into the book's ring of returned texts.
std::string In(const char* ansi);  // null gives ""
const char* Out(Book& book, const std::string& modelText);
const char* OutCopy(Book& book, const std::string& text);

// Handle registry.
uint32_t Register(Object* o);
void Unregister(Object* o);
Object* Lookup(uint32_t handle, Kind kind);
template <typename T> T* Get(uint32_t h, Kind k) { return static_cast<T*>(Lookup(h, k)); }
inline Book* GetBook(uint32_t h) { return Get<Book>(h, Kind::Book); }
inline Sheet* GetSheet(uint32_t h) { return Get<Sheet>(h, Kind::Sheet); }
inline Format* GetFormat(uint32_t h) { return Get<Format>(h, Kind::Format); }
inline Font* GetFont(uint32_t h) { return Get<Font>(h, Kind::Font); }
inline AutoFilter* GetAutoFilter(uint32_t h) { return Get<AutoFilter>(h, Kind::AutoFilter); }
inline FilterColumn* GetFilterColumn(uint32_t h) { return Get<FilterColumn>(h, Kind::FilterColumn); }
inline RichString* GetRichString(uint32_t h) { return Get<RichString>(h, Kind::RichString); }
inline uint32_t H(const Object* o) { return o ? o->handle : 0; }

// Limits of a sheet (the larger xlsx grid; xls files are checked on save).
constexpr int kMaxRow = 1048575;
constexpr int kMaxCol = 16383;
inline bool ValidCell(int r, int c) { return r >= 0 && r <= kMaxRow && c >= 0 && c <= kMaxCol; }
// The grid of an .xls sheet.
constexpr int kXlsRows = 65536;
constexpr int kXlsCols = 256;

// Number formats and dates.
std::string BuiltInNumFormat(int id);
bool IsDateFormatPicture(std::string_view picture);
bool IsDateFormat(const Book& book, int numFormat);
double DatePack(bool date1904, int y, int mo, int d, int h, int mi, int s, int ms);
bool DateUnpack(bool date1904, double v, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms);

// Loading and saving. Each returns false with book.error set.
bool LoadFile(Book& book, const char* ansiPath, int sheetIndex, int firstRow, int lastRow, int mode);
bool LoadBytes(Book& book, const char* data, size_t size, int sheetIndex, int firstRow, int lastRow, int mode);
bool SaveBytes(Book& book, std::string& out);
// The bytes of a file the library reads whole (a workbook, a picture): a
// regular file only (a FIFO or a device fails at once) of at most
// kMaxFileBytes. False with the reason in error.
constexpr size_t kMaxFileBytes = size_t{128} << 20;
bool ReadPathBytes(const char* ansiPath, std::string& out, std::string& error);
// What the book holds that its format's writer can't write, as a list for
// the user ("pictures, data validations"); empty when a save keeps it all.
std::string UnwritableContent(const Book& book);
bool SaveFile(Book& book, const char* ansiPath);
enum LoadMode { kLoadAll = 0, kLoadWithoutEmptyCells = 1, kLoadInfo = 2 };

struct LoadOptions {
  int sheetIndex = -1, firstRow = -1, lastRow = -1;
  int mode = kLoadAll;
  bool Wanted(int sheet, int row) const {
    if (sheetIndex >= 0 && sheet != sheetIndex) return false;
    if (sheetIndex >= 0 && firstRow >= 0 && row < firstRow) return false;
    if (sheetIndex >= 0 && lastRow >= 0 && row > lastRow) return false;
    return true;
  }
};
// What one load may put into the model, whatever the file claims: far above
// any real workbook, far below what a crafted file that names the same
// records many times would otherwise take.
// (A test build lowers them to reach them with small files.)
#ifndef XL_MAX_LOAD_CELLS
#define XL_MAX_LOAD_CELLS 1000000
#endif
#ifndef XL_MAX_LOAD_MB
#define XL_MAX_LOAD_MB 256
#endif
constexpr size_t kMaxLoadCells = XL_MAX_LOAD_CELLS;
constexpr size_t kMaxLoadBytes = size_t{XL_MAX_LOAD_MB} << 20;  // estimated model memory
struct LoadBudget {
  size_t cells = 0, bytes = 0;
  // Counts a cell with `textBytes` of text; false once over the limits.
  bool Take(size_t cellCount, size_t textBytes) {
    cells += cellCount;
    bytes += cellCount * (sizeof(Cell) + 64) + textBytes;
    return cells <= kMaxLoadCells && bytes <= kMaxLoadBytes;
  }
  // Readers of the book (the catalog import, ADO) make each sheet a table
  // of its used range, empty cells included: the cells of that rectangle
  // the sheet does not store count as well. False once over the limits.
  bool TakeArea(Sheet& sheet);
  bool Over() const { return cells > kMaxLoadCells || bytes > kMaxLoadBytes; }
  std::string Message() const {
    return cells > kMaxLoadCells ? "workbook too large: more than " + std::to_string(kMaxLoadCells) + " cells"
                                 : "workbook too large: its cells would take more than " +
                                       std::to_string(kMaxLoadBytes >> 20) + " MB";
  }
};

bool ReadXls(Book& book, const char* data, size_t size, const LoadOptions& opt);
bool WriteXls(Book& book, std::string& out);
bool ReadXlsx(Book& book, const char* data, size_t size, const LoadOptions& opt);
bool WriteXlsx(Book& book, std::string& out);

// Formula notation (A1 <-> R1C1) relative to a cell.
std::string FormulaToR1C1(std::string_view a1, int row, int col);
std::string FormulaFromR1C1(std::string_view r1c1, int row, int col);
bool ParseA1(std::string_view addr, int& row, int& col, bool& rowRel, bool& colRel);
std::string ColumnName(int col);

}  // namespace xl
