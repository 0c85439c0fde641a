// Sheet entry points of libxl.dll: view, print and page layout, named ranges,
// hyperlinks, filters, protection and the other sheet settings.
#include <algorithm>
#include <cstring>

#include "exports.h"
#include "palette.h"
#include "text_codec.h"

using namespace xl;

// A margin setter takes no negative value.
#define SHEET_MARGIN(getter, setter, field) \
  XL_FIELD_IF(SheetHandle, GetSheet, double, getter, setter, field, v >= 0)

namespace {

// The header or footer text of the printed page (at most 255 characters)
// and its margin; 0, with the book's error set, for a longer text.
int SetPageText(Sheet& s, const char* what, const char* ansi, double margin, std::string& text, double& textMargin) {
  // In converts the caller's text first, and the 255 limit is counted in UTF-16 code units, so a
  // character outside the Basic Multilingual Plane counts as two. When the check fails, neither
  // the stored text nor its margin changes.
  std::string t = In(ansi);
  if (Utf8ToUtf16(t).size() > 255) return s.book->Fail(std::string(what) + " is longer than 255 characters");
  text = std::move(t);
  textMargin = margin;
  return 1;
}

// The rows or columns printed again on every page: 0 when none are set.
int ReadRepeated(bool set, int first, int last, int* firstOut, int* lastOut) {
  // Output pointers may be null, and each is written only when given. Nothing is written when no
  // span is set.
  if (!set) return 0;
  if (firstOut) *firstOut = first;
  if (lastOut) *lastOut = last;
  return 1;
}
// Sets them when first..last is a span of lines up to maxLine.
void SetRepeated(bool& set, int& first, int& last, int newFirst, int newLast, int maxLine) {
  // An invalid span is dropped without setting an error and leaves any earlier span in place. For
  // example, 3..2, or a last line past maxLine, changes nothing.
  if (newFirst < 0 || newLast < newFirst || newLast > maxLine) return;
  set = true;
  first = newFirst;
  last = newLast;
}

}  // namespace

SHEET_FIELD(xlSheetDisplayGridlinesA, xlSheetSetDisplayGridlinesA, displayGridlines)
SHEET_FIELD(xlSheetPrintGridlinesA, xlSheetSetPrintGridlinesA, printGridlines)
SHEET_FIELD(xlSheetLandscapeA, xlSheetSetLandscapeA, landscape)
SHEET_FIELD(xlSheetHCenterA, xlSheetSetHCenterA, hCenter)
SHEET_FIELD(xlSheetVCenterA, xlSheetSetVCenterA, vCenter)
SHEET_FIELD(xlSheetPrintRowColA, xlSheetSetPrintRowColA, printRowCol)
SHEET_FIELD(xlSheetProtectA, xlSheetSetProtectA, protect)
SHEET_FIELD(xlSheetRightToLeftA, xlSheetSetRightToLeftA, rightToLeft)
SHEET_MARGIN(xlSheetMarginLeftA, xlSheetSetMarginLeftA, marginLeft)
SHEET_MARGIN(xlSheetMarginRightA, xlSheetSetMarginRightA, marginRight)
SHEET_MARGIN(xlSheetMarginTopA, xlSheetSetMarginTopA, marginTop)
SHEET_MARGIN(xlSheetMarginBottomA, xlSheetSetMarginBottomA, marginBottom)

XL_FIELD_IF(SheetHandle, GetSheet, int, xlSheetZoomA, xlSheetSetZoomA, zoom, v >= 10 && v <= 400)
XLAPI int xlSheetPrintZoomA(SheetHandle h) {
  SHEET_OR(h, 0);
  return s->printZoom;
}
// Setting a print zoom turns fit-to-page off, so the two modes exclude each other. A zoom outside
// 10..400, such as 5, returns 0 and leaves both settings as they were.
XLAPI int xlSheetSetPrintZoomA(SheetHandle h, int zoom) {
  SHEET_OR(h, 0);
  if (zoom < 10 || zoom > 400) return 0;
  s->printZoom = zoom;
  s->fitToPage = false;
  return 1;
}
// Returns 0 while the sheet prints by zoom, which lets a caller tell the two modes apart. The page
// counts are written only in fit mode.
XLAPI int xlSheetGetPrintFitA(SheetHandle h, int* wPages, int* hPages) {
  SHEET_OR(h, 0);
  if (!s->fitToPage) return 0;
  if (wPages) *wPages = s->fitWidth;
  if (hPages) *hPages = s->fitHeight;
  return 1;
}
// Turns fit-to-page on. Zero page counts are accepted and only negative ones are refused. A later
// xlSheetSetPrintZoomA turns this mode off again.
XLAPI int xlSheetSetPrintFitA(SheetHandle h, int wPages, int hPages) {
  SHEET_OR(h, 0);
  if (wPages < 0 || hPages < 0) return 0;
  s->fitToPage = true;
  s->fitWidth = wPages;
  s->fitHeight = hPages;
  return 1;
}
XL_FIELD_IF(SheetHandle, GetSheet, int, xlSheetPaperA, xlSheetSetPaperA, paper, v >= 0)
XLAPI const char* xlSheetHeaderA(SheetHandle h) {
  SHEET_OR(h, nullptr);
  return Out(*s->book, s->header);
}
XLAPI int xlSheetSetHeaderA(SheetHandle h, const char* header, double margin) {
  SHEET_OR(h, 0);
  return SetPageText(*s, "header", header, margin, s->header, s->headerMargin);
}
XLAPI double xlSheetHeaderMarginA(SheetHandle h) {
  SHEET_OR(h, 0.0);
  return s->headerMargin;
}
XLAPI const char* xlSheetFooterA(SheetHandle h) {
  SHEET_OR(h, nullptr);
  return Out(*s->book, s->footer);
}
XLAPI int xlSheetSetFooterA(SheetHandle h, const char* footer, double margin) {
  SHEET_OR(h, 0);
  return SetPageText(*s, "footer", footer, margin, s->footer, s->footerMargin);
}
XLAPI double xlSheetFooterMarginA(SheetHandle h) {
  SHEET_OR(h, 0.0);
  return s->footerMargin;
}
XLAPI int xlSheetPrintRepeatRowsA(SheetHandle h, int* rowFirst, int* rowLast) {
  SHEET_OR(h, 0);
  return ReadRepeated(s->hasRepeatRows, s->repeatRowFirst, s->repeatRowLast, rowFirst, rowLast);
}
// Rows are bounded by kMaxRow here, and columns by kMaxCol in the column setter. A rejected span
// is dropped silently, so there is no result to check.
XLAPI void xlSheetSetPrintRepeatRowsA(SheetHandle h, int rowFirst, int rowLast) {
  SHEET_OR(h, );
  SetRepeated(s->hasRepeatRows, s->repeatRowFirst, s->repeatRowLast, rowFirst, rowLast, kMaxRow);
}
XLAPI int xlSheetPrintRepeatColsA(SheetHandle h, int* colFirst, int* colLast) {
  SHEET_OR(h, 0);
  return ReadRepeated(s->hasRepeatCols, s->repeatColFirst, s->repeatColLast, colFirst, colLast);
}
XLAPI void xlSheetSetPrintRepeatColsA(SheetHandle h, int colFirst, int colLast) {
  SHEET_OR(h, );
  SetRepeated(s->hasRepeatCols, s->repeatColFirst, s->repeatColLast, colFirst, colLast, kMaxCol);
}
// Returns 0 when no print area is set. Each output pointer may be null.
XLAPI int xlSheetPrintAreaA(SheetHandle h, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  SHEET_OR(h, 0);
  if (!s->hasPrintArea) return 0;
  if (rowFirst) *rowFirst = s->printArea.rowFirst;
  if (rowLast) *rowLast = s->printArea.rowLast;
  if (colFirst) *colFirst = s->printArea.colFirst;
  if (colLast) *colLast = s->printArea.colLast;
  return 1;
}
XLAPI void xlSheetSetPrintAreaA(SheetHandle h, int rowFirst, int rowLast, int colFirst, int colLast) {
  SHEET_OR(h, );
  // The area must be an ordered span of non-negative lines within kMaxRow and kMaxCol. Otherwise
  // the call does nothing and any previous area stays.
  if (rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst || rowLast > kMaxRow || colLast > kMaxCol)
    return;
  s->hasPrintArea = true;
  s->printArea = Range{rowFirst, rowLast, colFirst, colLast};
}
XLAPI void xlSheetClearPrintRepeatsA(SheetHandle h) {
  SHEET_OR(h, );
  // Clears both flags at once. The stored first and last values remain, but they are not reported,
  // because ReadRepeated checks the flag first.
  s->hasRepeatRows = s->hasRepeatCols = false;
}
XLAPI void xlSheetClearPrintAreaA(SheetHandle h) {
  SHEET_OR(h, );
  s->hasPrintArea = false;
}

// ---- named ranges --------------------------------------------------------------

namespace {
// Compares case-insensitively for ASCII only, so "Sales" matches "SALES". Any byte of 0x80 or
// above must match exactly, so names with multibyte characters match only byte for byte.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) {
      if (x != y) return false;
    } else if (std::tolower(x) != std::tolower(y)) {
      return false;
    }
  }
  return true;
}
// Gives null for any index outside the book's sheets, and so for every negative scope constant.
Sheet* ScopeSheet(Book* b, int scopeId) {
  if (scopeId < 0 || scopeId >= static_cast<int>(b->sheets.size())) return nullptr;
  return b->sheets[scopeId].get();
}
// Names of the sheet: those lying on it.
std::vector<NamedRange*> SheetNames(Sheet* s) {
  std::vector<NamedRange*> v;
  for (auto& n : s->book->names)
    if (n.sheet == s) v.push_back(&n);
  return v;
}
// Returns the first match in book order. SCOPE_UNDEFINED accepts any scope, SCOPE_WORKBOOK accepts
// only names without a scope sheet, and a sheet index accepts only names scoped to that sheet. Any
// other negative id finds nothing.
NamedRange* FindName(Sheet* s, const std::string& name, int scopeId) {
  for (auto& n : s->book->names) {
    if (!SameName(n.name, name)) continue;
    // The final n.scopeSheet test stops an index past the last sheet, for which ScopeSheet yields
    // null, from matching book-wide names.
    if (scopeId == SCOPE_UNDEFINED || (scopeId == SCOPE_WORKBOOK && !n.scopeSheet) ||
        (scopeId >= 0 && n.scopeSheet == ScopeSheet(s->book, scopeId) && n.scopeSheet))
      return &n;
  }
  return nullptr;
}
}  // namespace

// Searches the whole book, not only this sheet's names, so the range returned may lie on another
// sheet.
XLAPI int xlSheetGetNamedRangeA(SheetHandle h, const char* name, int* rowFirst, int* rowLast, int* colFirst,
                                int* colLast, int scopeId, int* hidden) {
  SHEET_OR(h, 0);
  NamedRange* n = FindName(s, In(name), scopeId);
  if (!n) return 0;
  if (rowFirst) *rowFirst = n->range.rowFirst;
  if (rowLast) *rowLast = n->range.rowLast;
  if (colFirst) *colFirst = n->range.colFirst;
  if (colLast) *colLast = n->range.colLast;
  if (hidden) *hidden = n->hidden;
  return 1;
}
XLAPI int xlSheetSetNamedRangeA(SheetHandle h, const char* ansiName, int rowFirst, int rowLast, int colFirst, int colLast,
                                int scopeId) {
  SHEET_OR(h, 0);
  std::string name = In(ansiName);
  if (name.empty()) return s->book->Fail("empty name");
  if (rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst || rowLast > kMaxRow || colLast > kMaxCol)
    return s->book->Fail("invalid range");
  // A negative scopeId is not refused: ScopeSheet gives null for it, so the name becomes
  // book-wide.
  if (scopeId >= static_cast<int>(s->book->sheets.size())) return s->book->Fail("invalid scope");
  Sheet* scope = ScopeSheet(s->book, scopeId);
  // An existing name with the same scope is reused and overwritten, so repeating the call never
  // adds a duplicate. Otherwise a new entry is appended.
  NamedRange* n = FindName(s, name, scope ? scopeId : SCOPE_WORKBOOK);
  if (!n) {
    s->book->names.push_back(NamedRange{});
    n = &s->book->names.back();
    n->name = name;
  }
  n->range = Range{rowFirst, rowLast, colFirst, colLast};
  // Rebinds the name to this sheet even when it was found lying on another.
  n->sheet = s;
  n->scopeSheet = scope;
  return s->book->Ok();
}
XLAPI int xlSheetDelNamedRangeA(SheetHandle h, const char* name, int scopeId) {
  SHEET_OR(h, 0);
  NamedRange* n = FindName(s, In(name), scopeId);
  if (!n) return 0;
  // names is contiguous storage, so the offset of the found pointer from data() is its index for
  // erase.
  s->book->names.erase(s->book->names.begin() + (n - s->book->names.data()));
  return 1;
}
XLAPI int xlSheetNamedRangeSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(SheetNames(s).size());
}
// index counts only names lying on this sheet, in book order; this is the same list whose length
// xlSheetNamedRangeSizeA returns. scopeId reports SCOPE_WORKBOOK for book-wide names and otherwise
// the scope sheet's index.
XLAPI const char* xlSheetNamedRangeA(SheetHandle h, int index, int* rowFirst, int* rowLast, int* colFirst,
                                     int* colLast, int* scopeId, int* hidden) {
  SHEET_OR(h, nullptr);
  auto names = SheetNames(s);
  if (index < 0 || index >= static_cast<int>(names.size())) return nullptr;
  NamedRange* n = names[index];
  if (rowFirst) *rowFirst = n->range.rowFirst;
  if (rowLast) *rowLast = n->range.rowLast;
  if (colFirst) *colFirst = n->range.colFirst;
  if (colLast) *colLast = n->range.colLast;
  if (scopeId) *scopeId = n->scopeSheet ? s->book->SheetIndex(n->scopeSheet) : SCOPE_WORKBOOK;
  if (hidden) *hidden = n->hidden;
  return Out(*s->book, n->name);
}
XLAPI int xlSheetTableSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return 0;  // tables are not kept
}
// Ignores every argument and reports no table, in line with a table count of 0.
XLAPI const char* xlSheetTableA(SheetHandle h, int, int*, int*, int*, int*, int*, int*) {
  SHEET_OR(h, nullptr);
  return nullptr;
}

// ---- hyperlinks ------------------------------------------------------------------

XLAPI int xlSheetHyperlinkSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(s->hyperlinks.size());
}
// The index follows insertion order, and deletion shifts it: after deleting entry 1 of 3, the old
// entry 2 becomes entry 1.
XLAPI const char* xlSheetHyperlinkA(SheetHandle h, int index, int* rowFirst, int* rowLast, int* colFirst,
                                    int* colLast) {
  SHEET_OR(h, nullptr);
  if (index < 0 || index >= static_cast<int>(s->hyperlinks.size())) return nullptr;
  const Hyperlink& l = s->hyperlinks[index];
  if (rowFirst) *rowFirst = l.range.rowFirst;
  if (rowLast) *rowLast = l.range.rowLast;
  if (colFirst) *colFirst = l.range.colFirst;
  if (colLast) *colLast = l.range.colLast;
  return Out(*s->book, l.target);
}
XLAPI int xlSheetDelHyperlinkA(SheetHandle h, int index) {
  SHEET_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(s->hyperlinks.size())) return 0;
  s->hyperlinks.erase(s->hyperlinks.begin() + index);
  return 1;
}
XLAPI void xlSheetAddHyperlinkA(SheetHandle h, const char* hyperlink, int rowFirst, int rowLast, int colFirst,
                                int colLast) {
  SHEET_OR(h, );
  // A null link or a negative or reversed range is dropped without setting an error. The two
  // trailing fields start empty.
  if (!hyperlink || rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst) return;
  s->hyperlinks.push_back(Hyperlink{In(hyperlink), Range{rowFirst, rowLast, colFirst, colLast}, "", ""});
}

// ---- filters ------------------------------------------------------------------------

XLAPI AutoFilterHandle xlSheetAutoFilterA(SheetHandle h) {
  // The filter is created on the first request and kept, so later calls return the same handle.
  // The sheet back-pointer lets filter columns reach the book for text output, and the handle is
  // read only after Register.
  SHEET_OR(h, 0);
  if (!s->autoFilter) {
    s->autoFilter = std::make_unique<AutoFilter>();
    s->autoFilter->sheet = s;
    Register(s->autoFilter.get());
  }
  return s->autoFilter->handle;
}

namespace {
// Produces the text that a filter value is matched against. Strings come back as stored; numbers
// use up to 15 significant digits, so 3.0 gives "3" and 0.1 gives "0.1". Booleans give TRUE or
// FALSE, and any other cell type gives empty text.
std::string CellText(const Cell& c) {
  switch (c.type) {
    case CELLTYPE_STRING: return c.str;
    case CELLTYPE_NUMBER: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.15g", c.num);
      return buf;
    }
    case CELLTYPE_BOOLEAN: return c.num != 0 ? "TRUE" : "FALSE";
    default: return {};
  }
}
// Compares numerically only when both strings parse fully as numbers, otherwise byte by byte. For
// example, "10" against "9" gives 1 as numbers, while "10" against "9a" compares as text and gives
// -1. An unknown op lets the row through.
bool Compare(int op, const std::string& text, const std::string& value) {
  char* end = nullptr;
  double a = std::strtod(text.c_str(), &end);
  // strtod leaves end at the start of an empty string, so the emptiness check is what keeps ""
  // from counting as the number 0.
  bool an = !text.empty() && *end == 0;
  double b = std::strtod(value.c_str(), &end);
  bool bn = !value.empty() && *end == 0;
  int cmp = an && bn ? (a < b ? -1 : a > b ? 1 : 0) : text.compare(value) < 0 ? -1 : text == value ? 0 : 1;
  switch (op) {  // equal, greater, greater or equal, less, less or equal, not equal
    case 0: return cmp == 0;
    case 1: return cmp > 0;
    case 2: return cmp >= 0;
    case 3: return cmp < 0;
    case 4: return cmp <= 0;
    case 5: return cmp != 0;
    default: return true;
  }
}
}  // namespace

XLAPI void xlSheetApplyFilterA(SheetHandle h) {
  SHEET_OR(h, );
  AutoFilter* f = s->autoFilter.get();
  if (!f || !f->hasRef) return;
  // The first row of the range holds the headings; the rows below it show
  // only when every filtered column lets them through.
  for (int r = f->ref.rowFirst + 1; r <= f->ref.rowLast; ++r) {
    bool show = true;
    for (auto& col : f->columns) {
      // col->index is relative to the range's first column: index 2 with a range starting at
      // column 3 reads column 5. A missing cell counts as empty text.
      const Cell* c = s->Find(r, f->ref.colFirst + col->index);
      std::string text = c ? CellText(*c) : std::string();
      // A value filter with no values, a top-10 filter and a cleared column all let every row
      // through here.
      if (col->filterType == 0 && !col->values.empty())
        show = show && std::find(col->values.begin(), col->values.end(), text) != col->values.end();
      else if (col->filterType == 2) {
        bool a = Compare(col->op1, text, col->v1);
        // With no second value, only the first condition counts, because b then equals a under
        // both AND and OR.
        bool b = col->v2.empty() ? a : Compare(col->op2, text, col->v2);
        show = show && (col->andOp ? a && b : a || b);
      }
    }
    // Hiding may create a row entry, but showing touches only rows that already have one, so rows
    // that pass gain no new entry.
    if (!show) s->rowInfo[r].hidden = true;
    else if (auto it = s->rowInfo.find(r); it != s->rowInfo.end()) it->second.hidden = false;
  }
}
XLAPI void xlSheetRemoveFilterA(SheetHandle h) {
  SHEET_OR(h, );
  // Unhides every row of the range, the heading row included, before dropping the filter. The next
  // xlSheetAutoFilterA call then makes a fresh filter with no range.
  if (s->autoFilter && s->autoFilter->hasRef)
    for (int r = s->autoFilter->ref.rowFirst; r <= s->autoFilter->ref.rowLast; ++r)
      if (auto it = s->rowInfo.find(r); it != s->rowInfo.end()) it->second.hidden = false;
  s->autoFilter.reset();
}

// ---- name, protection, view ---------------------------------------------------------

XLAPI const char* xlSheetNameA(SheetHandle h) {
  SHEET_OR(h, nullptr);
  return Out(*s->book, s->name);
}
// An empty name is ignored without an error. A name that matches another sheet's under SameName,
// such as "data" against "Data", sets the book's error and keeps the old name. Renaming a sheet to
// its own name is allowed.
XLAPI void xlSheetSetNameA(SheetHandle h, const char* ansiName) {
  SHEET_OR(h, );
  std::string name = In(ansiName);
  if (name.empty()) return;
  for (auto& other : s->book->sheets)
    if (other.get() != s && SameName(other->name, name)) {
      s->book->Fail("sheet with the same name already exists");
      return;
    }
  s->name = name;
}
// Any nonzero protect turns protection on. The password is stored as converted text.
XLAPI void xlSheetSetProtectExA(SheetHandle h, int protect, const char* password, int enhancedProtection) {
  SHEET_OR(h, );
  s->protect = protect != 0;
  s->password = In(password);
  s->enhancedProtection = enhancedProtection;
}
XLAPI int xlSheetHiddenA(SheetHandle h) {
  SHEET_OR(h, 0);
  return s->state;
}
// States outside VISIBLE..VERYHIDDEN return 0 without setting the book's error.
XLAPI int xlSheetSetHiddenA(SheetHandle h, int state) {
  SHEET_OR(h, 0);
  if (state < SHEETSTATE_VISIBLE || state > SHEETSTATE_VERYHIDDEN) return 0;
  if (state != SHEETSTATE_VISIBLE) {
    // A book keeps at least one visible sheet.
    int visible = 0;
    // Only other sheets are counted, so hiding fails in a one-sheet book or when this is the last
    // visible sheet. Making a sheet visible is always allowed.
    for (auto& o : s->book->sheets)
      if (o.get() != s && o->state == SHEETSTATE_VISIBLE) ++visible;
    if (visible == 0) return s->book->Fail("a book must keep one visible sheet");
  }
  s->state = state;
  return 1;
}
XLAPI void xlSheetGetTopLeftViewA(SheetHandle h, int* row, int* col) {
  SHEET_OR(h, );
  if (row) *row = s->topRow;
  if (col) *col = s->leftCol;
}
// The pair must pass ValidCell, otherwise the view stays as it was.
XLAPI void xlSheetSetTopLeftViewA(SheetHandle h, int row, int col) {
  SHEET_OR(h, );
  if (!ValidCell(row, col)) return;
  s->topRow = row;
  s->leftCol = col;
}
// The arguments come as row, column, row, column, while Range holds both rows first, so they are
// reordered here. The area is stored as given.
XLAPI void xlSheetSetAutoFitAreaA(SheetHandle h, int rowFirst, int colFirst, int rowLast, int colLast) {
  SHEET_OR(h, );
  s->hasAutoFitArea = true;
  s->autoFitArea = Range{rowFirst, rowLast, colFirst, colLast};
}
// On failure both outputs are -1 and the book's error is set. With a null address, the relative
// flags report 1, their starting values.
XLAPI void xlSheetAddrToRowColA(SheetHandle h, const char* addr, int* row, int* col, int* rowRelative,
                                int* colRelative) {
  SHEET_OR(h, );
  int r = -1, c = -1;
  bool rr = true, cr = true;
  if (!addr || !ParseA1(addr, r, c, rr, cr)) {
    r = c = -1;
    s->book->Fail("invalid cell address");
  }
  if (row) *row = r;
  if (col) *col = c;
  if (rowRelative) *rowRelative = rr ? 1 : 0;
  if (colRelative) *colRelative = cr ? 1 : 0;
}
// Rows are zero-based here, so row 4 appears as 5. A zero flag puts "$" before that part, so an
// absolute row 4 gives "$5". The text is returned through the book's Ret.
XLAPI const char* xlSheetRowColToAddrA(SheetHandle h, int row, int col, int rowRelative, int colRelative) {
  SHEET_OR(h, nullptr);
  if (!ValidCell(row, col)) return nullptr;
  std::string a = (colRelative ? "" : "$") + ColumnName(col) + (rowRelative ? "" : "$") + std::to_string(row + 1);
  return s->book->Ret(std::move(a));
}
XLAPI void xlSheetSetTabColorA(SheetHandle h, int color) {
  SHEET_OR(h, );
  s->tabColor = color;
}
XLAPI void xlSheetSetTabRgbColorA(SheetHandle h, int red, int green, int blue) {
  SHEET_OR(h, );
  s->tabColor = PackRgb(red, green, blue);
}
// Only the sign and order of the range are checked. iError is stored as given.
XLAPI int xlSheetAddIgnoredErrorA(SheetHandle h, int rowFirst, int colFirst, int rowLast, int colLast, int iError) {
  SHEET_OR(h, 0);
  if (rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst) return 0;
  s->ignoredErrors.push_back(IgnoredError{Range{rowFirst, rowLast, colFirst, colLast}, iError});
  return 1;
}

// ---- data validation --------------------------------------------------------------

namespace {
// A negative or reversed range drops the rule without an error. The range is filled in here, after
// all other fields.
void AddValidation(Sheet* s, DataValidation v, int rowFirst, int rowLast, int colFirst, int colLast) {
  if (rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst) return;
  v.range = Range{rowFirst, rowLast, colFirst, colLast};
  s->validations.push_back(std::move(v));
}
// Each nonzero flag becomes true, and the four texts pass through In.
void Extras(DataValidation& v, int allowBlank, int hideDropDown, int showInputMessage, int showErrorMessage,
            const char* promptTitle, const char* prompt, const char* errorTitle, const char* error, int errorStyle) {
  v.allowBlank = allowBlank != 0;
  v.hideDropDown = hideDropDown != 0;
  v.showInputMessage = showInputMessage != 0;
  v.showErrorMessage = showErrorMessage != 0;
  v.promptTitle = In(promptTitle);
  v.prompt = In(prompt);
  v.errorTitle = In(errorTitle);
  v.error = In(error);
  v.errorStyle = errorStyle;
}
}  // namespace

// Builds a rule with text bounds and default extras. The Ex form below adds the prompt and error
// settings.
XLAPI void xlSheetAddDataValidationA(SheetHandle h, int type, int op, int rowFirst, int rowLast, int colFirst,
                                     int colLast, const char* value1, const char* value2) {
  SHEET_OR(h, );
  DataValidation v;
  v.type = type;
  v.op = op;
  v.value1 = In(value1);
  v.value2 = In(value2);
  AddValidation(s, std::move(v), rowFirst, rowLast, colFirst, colLast);
}
XLAPI void xlSheetAddDataValidationExA(SheetHandle h, int type, int op, int rowFirst, int rowLast, int colFirst,
                                       int colLast, const char* value1, const char* value2, int allowBlank,
                                       int hideDropDown, int showInputMessage, int showErrorMessage,
                                       const char* promptTitle, const char* prompt, const char* errorTitle,
                                       const char* error, int errorStyle) {
  SHEET_OR(h, );
  DataValidation v;
  v.type = type;
  v.op = op;
  v.value1 = In(value1);
  v.value2 = In(value2);
  Extras(v, allowBlank, hideDropDown, showInputMessage, showErrorMessage, promptTitle, prompt, errorTitle, error,
         errorStyle);
  AddValidation(s, std::move(v), rowFirst, rowLast, colFirst, colLast);
}
// The numeric forms set isDouble and leave value1 and value2 empty, so the flag tells which pair
// holds the bounds.
XLAPI void xlSheetAddDataValidationDoubleA(SheetHandle h, int type, int op, int rowFirst, int rowLast, int colFirst,
                                           int colLast, double value1, double value2) {
  SHEET_OR(h, );
  DataValidation v;
  v.type = type;
  v.op = op;
  v.isDouble = true;
  v.number1 = value1;
  v.number2 = value2;
  AddValidation(s, std::move(v), rowFirst, rowLast, colFirst, colLast);
}
XLAPI void xlSheetAddDataValidationDoubleExA(SheetHandle h, int type, int op, int rowFirst, int rowLast, int colFirst,
                                             int colLast, double value1, double value2, int allowBlank,
                                             int hideDropDown, int showInputMessage, int showErrorMessage,
                                             const char* promptTitle, const char* prompt, const char* errorTitle,
                                             const char* error, int errorStyle) {
  SHEET_OR(h, );
  DataValidation v;
  v.type = type;
  v.op = op;
  v.isDouble = true;
  v.number1 = value1;
  v.number2 = value2;
  Extras(v, allowBlank, hideDropDown, showInputMessage, showErrorMessage, promptTitle, prompt, errorTitle, error,
         errorStyle);
  AddValidation(s, std::move(v), rowFirst, rowLast, colFirst, colLast);
}
// Drops every rule on the sheet at once.
XLAPI void xlSheetRemoveDataValidationsA(SheetHandle h) {
  SHEET_OR(h, );
  s->validations.clear();
}
