// Sheet entry points of libxl.dll: cells, rows and columns, ranges.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "exports.h"
#include "palette.h"
#include "picture_size.h"
#include "text_codec.h"

using namespace xl;

namespace {

// Groups rows or columns first..last one outline level deeper (7 at most),
// hidden when collapsed, and marks the summary line next to the group (after
// it or before it) as collapsed or not.
template <typename LineInfos>
void GroupLines(LineInfos& lines, int first, int last, bool collapsed, bool summaryAfter, int maxLine) {
  // Indexing the map with [] creates a default entry for every line in the span, so grouping also
  // records lines that had no settings. The level stops at 7, so grouping a level-7 line again
  // leaves it at 7. A collapsed call hides the lines, but an uncollapsed call never unhides them.
  for (int i = first; i <= last; ++i) {
    auto& line = lines[i];
    if (line.level < 7) ++line.level;
    if (collapsed) line.hidden = true;
  }
  // For first=3 and last=5, the summary line is 6 when it comes after the group and 2 when it
  // comes before. A summary of -1, or of maxLine+1, falls outside the sheet and is skipped.
  int summary = summaryAfter ? last + 1 : first - 1;
  if (summary >= 0 && summary <= maxLine) lines[summary].collapsed = collapsed;
}

// The format out-pointer may be null. When the cell is absent it receives 0, so callers can tell
// "no cell" from a formatted cell.
const Cell* Read(Sheet* s, int row, int col, FormatHandle* format) {
  const Cell* c = s->Find(row, col);
  if (format) *format = c ? H(c->format) : 0;
  return c;
}

// Starts a new value in a cell; the cell keeps its format unless one is given.
Cell* Write(Sheet* s, int row, int col, FormatHandle format, uint8_t type) {
  // An out-of-range cell records a failure on the book and returns null, so every writer must
  // check the result before filling in a value.
  if (!ValidCell(row, col)) {
    s->book->Fail("invalid row or column index");
    return nullptr;
  }
  Format* f = GetFormat(format);
  // A format that belongs to another book is treated as if no format were given.
  if (f && f->book != s->book) f = nullptr;
  Cell& c = s->At(row, col);
  Format* keep = c.format;
  // A cell counts as existing if it holds a value or already carries a format. Only then is its
  // old format kept when no new one is given.
  bool existed = c.type != CELLTYPE_EMPTY || keep;
  // Resetting the whole cell clears any old string, rich runs, formula and formula flag before the
  // new type is set. Callers therefore write their value only after this returns.
  c = Cell{};
  c.type = type;
  c.format = f ? f : (existed ? keep : s->book->DefaultFormat());
  s->book->Ok();
  return &c;
}

// One leading '=' is dropped, so "=SUM(A1)" is stored as "SUM(A1)". In R1C1 mode the text is
// converted relative to the target cell before it is stored.
std::string FormulaIn(Sheet* s, const char* text, int row, int col) {
  std::string f = In(text);
  if (!f.empty() && f[0] == '=') f.erase(0, 1);
  if (s->book->refR1C1) f = FormulaFromR1C1(f, row, col);
  return f;
}

// Moves the sheet's ranges (merges, pictures and, with updateRanges,
// hyperlinks, names, print area and filter) along one axis after rows or
// columns from `from` on moved by delta; ranges that vanish are dropped.
void MoveRanges(Sheet* s, int from, int delta, bool updateRanges, int Range::*first, int Range::*last,
                int SheetPicture::*anchor) {
  // lo is the first line of a removed block. To remove rows 3..4, callers pass from=5 and
  // delta=-2, giving lo=3. A range 3..4 vanishes, 2..6 becomes 2..4, 4..8 becomes 3..6, and 1..3
  // becomes 1..2. When inserting with from=3 and delta=2, 3..4 becomes 5..6 and 1..3 grows to
  // 1..5.
  auto moveRange = [&](Range& r) -> bool {  // false: the range vanished
    int lo = from + std::min(delta, 0);
    if (delta < 0 && r.*first >= lo && r.*last < from) return false;
    if (r.*first >= from) r.*first += delta;
    else if (delta < 0 && r.*first >= lo) r.*first = lo;
    if (r.*last >= from) r.*last += delta;
    else if (delta < 0 && r.*last >= lo) r.*last = lo - 1;
    // A range also vanishes when its first line was pushed below 0.
    return r.*first <= r.*last && r.*first >= 0;
  };
  // Merges move whatever updateRanges says. Pictures only have their anchor shifted, clamped at 0,
  // and are never dropped.
  s->merges.erase(std::remove_if(s->merges.begin(), s->merges.end(), [&](Range& r) { return !moveRange(r); }),
                  s->merges.end());
  for (auto& p : s->pictures)
    if (p.*anchor >= from) p.*anchor = std::max(0, p.*anchor + delta);
  // Without updateRanges, hyperlinks, names, print area, filter and validations keep their old
  // coordinates.
  if (!updateRanges) return;
  s->hyperlinks.erase(std::remove_if(s->hyperlinks.begin(), s->hyperlinks.end(),
                                     [&](Hyperlink& h) { return !moveRange(h.range); }),
                      s->hyperlinks.end());
  // Only names that point at this sheet are moved or dropped. Names of other sheets are left as
  // they are.
  auto& names = s->book->names;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](NamedRange& n) { return n.sheet == s && !moveRange(n.range); }),
              names.end());
  // The flag is cleared when the print area vanishes, so the stale range is no longer used.
  if (s->hasPrintArea) s->hasPrintArea = moveRange(s->printArea);
  // The filter itself stays; only its reference is marked absent when its range vanishes.
  if (s->autoFilter && s->autoFilter->hasRef) s->autoFilter->hasRef = moveRange(s->autoFilter->ref);
  s->validations.erase(std::remove_if(s->validations.begin(), s->validations.end(),
                                      [&](DataValidation& v) { return !moveRange(v.range); }),
                       s->validations.end());
}

// Cells and row settings move by key. Keys inside the removed block [from+delta, from) are
// dropped, and keys that would land outside 0..kMaxRow are also dropped.
void ShiftRows(Sheet* s, int from, int delta, bool updateRanges) {
  s->rawDrawingMoved = true;
  // Rows at or below `from` move by delta; with delta < 0 the rows
  // [from + delta, from) are removed first.
  auto shiftMap = [&](auto& m) {
    // Building a fresh map avoids moving a key onto one that has not been moved yet.
    std::remove_reference_t<decltype(m)> out;
    for (auto& [k, v] : m) {
      if (k < from + std::min(delta, 0)) out.emplace(k, std::move(v));
      else if (k >= from) {
        // The sum is formed in long and range-checked before it is narrowed back to int.
        long nk = static_cast<long>(k) + delta;
        if (nk >= 0 && nk <= kMaxRow) out.emplace(static_cast<int>(nk), std::move(v));
      }
    }
    m = std::move(out);
  };
  shiftMap(s->rows);
  s->Changed();
  shiftMap(s->rowInfo);
  // Comments are keyed by (row, col). They follow the same rule on their row part, so a comment
  // stays with its cell.
  std::map<std::pair<int, int>, Comment> comments;
  for (auto& [k, v] : s->comments) {
    if (k.first < from + std::min(delta, 0)) comments.emplace(k, v);
    else if (k.first >= from && k.first + delta >= 0 && k.first + delta <= kMaxRow)
      comments.emplace(std::make_pair(k.first + delta, k.second), v);
  }
  s->comments = std::move(comments);
  // Ranges are moved last, using the row members of Range and the picture's row anchor.
  MoveRanges(s, from, delta, updateRanges, &Range::rowFirst, &Range::rowLast, &SheetPicture::row);
}

void ShiftCols(Sheet* s, int from, int delta, bool updateRanges) {
  s->rawDrawingMoved = true;
  // Each row's cells are remapped by column with the same keep, drop or shift rule that ShiftRows
  // uses for rows.
  for (auto& [r, row] : s->rows) {
    Row out;
    for (auto& [c, cell] : row) {
      if (c < from + std::min(delta, 0)) out.emplace(c, std::move(cell));
      else if (c >= from && c + delta >= 0 && c + delta <= kMaxCol) out.emplace(c + delta, std::move(cell));
    }
    row = std::move(out);
  }
  // Rows left with no cells are erased, so the rows map holds no empty rows after a column shift.
  for (auto it = s->rows.begin(); it != s->rows.end();) it = it->second.empty() ? s->rows.erase(it) : std::next(it);
  s->Changed();
  // Column settings move with their columns, and those in the removed block are dropped.
  std::map<int, ColInfo> ci;
  for (auto& [c, v] : s->colInfo) {
    if (c < from + std::min(delta, 0)) ci.emplace(c, v);
    else if (c >= from && c + delta >= 0 && c + delta <= kMaxCol) ci.emplace(c + delta, v);
  }
  s->colInfo = std::move(ci);
  std::map<std::pair<int, int>, Comment> comments;
  for (auto& [k, v] : s->comments) {
    if (k.second < from + std::min(delta, 0)) comments.emplace(k, v);
    else if (k.second >= from && k.second + delta >= 0) comments.emplace(std::make_pair(k.first, k.second + delta), v);
  }
  s->comments = std::move(comments);
  // Ranges move along the column axis.
  MoveRanges(s, from, delta, updateRanges, &Range::colFirst, &Range::colLast, &SheetPicture::col);
}

// Spans are inclusive and must not be reversed. A single line is checked as (n, n).
bool ValidRowSpan(int a, int b) { return a >= 0 && b >= a && b <= kMaxRow; }
bool ValidColSpan(int a, int b) { return a >= 0 && b >= a && b <= kMaxCol; }

double DefaultRowHeight(const Sheet* s) { return s->book->xml ? 15.0 : 12.75; }
// Used whenever a column has no stored width or a negative one.
constexpr double kDefaultColWidth = 8.43;

}  // namespace

// ---- cells -------------------------------------------------------------------

XLAPI int xlSheetCellTypeA(SheetHandle h, int row, int col) {
  SHEET_OR(h, CELLTYPE_EMPTY);
  const Cell* c = s->Find(row, col);
  // A missing cell reads as CELLTYPE_EMPTY, not as a failure.
  return c ? static_cast<int>(c->type) : static_cast<int>(CELLTYPE_EMPTY);
}
XLAPI int xlSheetIsFormulaA(SheetHandle h, int row, int col) {
  // The formula flag is separate from the type. A formula cell is typed by its cached result as
  // number, string or boolean.
  SHEET_OR(h, 0);
  const Cell* c = s->Find(row, col);
  return c && c->isFormula;
}
XLAPI FormatHandle xlSheetCellFormatA(SheetHandle h, int row, int col) {
  SHEET_OR(h, 0);
  const Cell* c = s->Find(row, col);
  return c ? H(c->format) : 0;
}
// An invalid cell or a format from another book is ignored silently, with no failure recorded.
// When the format resolves to none, an existing cell loses its format and an absent cell is not
// created.
XLAPI void xlSheetSetCellFormatA(SheetHandle h, int row, int col, FormatHandle format) {
  SHEET_OR(h, );
  if (!ValidCell(row, col)) return;
  Format* f = GetFormat(format);
  if (f && f->book != s->book) return;
  Cell* c = s->Find(row, col);
  if (!c) {
    if (!f) return;
    c = &s->At(row, col);
    // A cell created only to carry a format is marked blank.
    c->type = CELLTYPE_BLANK;
  }
  c->format = f;
}
XLAPI const char* xlSheetReadStrA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, nullptr);
  // A formula whose cached result is a string is typed CELLTYPE_STRING and so is readable here
  // too.
  const Cell* c = Read(s, row, col, format);
  if (!c || c->type != CELLTYPE_STRING) {
    s->book->Fail("the cell holds no string");
    return nullptr;
  }
  return Out(*s->book, c->str);
}
XLAPI int xlSheetWriteStrA(SheetHandle h, int row, int col, const char* value, FormatHandle format) {
  SHEET_OR(h, 0);
  // A null text records a failure before any cell is touched.
  if (!value) return s->book->Fail("no text given");
  Cell* c = Write(s, row, col, format, CELLTYPE_STRING);
  if (!c) return 0;
  c->str = In(value);
  return 1;
}
// Each call adds a new RichString to the book's richStrings list, and its handle stays valid as
// long as that list keeps it. Non-string cells return 0 without recording a failure.
XLAPI RichStringHandle xlSheetReadRichStrA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, 0);
  const Cell* c = Read(s, row, col, format);
  if (!c || c->type != CELLTYPE_STRING) return 0;
  Book* b = s->book;
  b->richStrings.push_back(std::make_unique<RichString>());
  RichString* r = b->richStrings.back().get();
  r->book = b;
  // Plain text becomes a single run that uses the font of the cell's format, or no font.
  if (c->rich.empty()) r->runs.push_back(RichRun{c->str, c->format ? c->format->font : nullptr});
  else r->runs = c->rich;
  return Register(r);
}
XLAPI int xlSheetWriteRichStrA(SheetHandle h, int row, int col, RichStringHandle richString, FormatHandle format) {
  SHEET_OR(h, 0);
  RichString* r = GetRichString(richString);
  if (!r) return s->book->Fail("invalid rich string");
  // The runs are copied before use. Fonts are cleared when the rich string comes from another
  // book, so the cell never refers to that book's fonts.
  std::vector<RichRun> runs = r->runs;
  if (r->book != s->book)
    for (auto& run : runs) run.font = nullptr;
  Cell* c = Write(s, row, col, format, CELLTYPE_STRING);
  if (!c) return 0;
  // str holds the plain text, so readers that ignore rich runs still see the content.
  c->str = r->Plain();
  c->rich = std::move(runs);
  return 1;
}
XLAPI double xlSheetReadNumA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, 0.0);
  const Cell* c = Read(s, row, col, format);
  // A boolean cell also stores 0 or 1 in num but is rejected here because its type differs.
  if (!c || c->type != CELLTYPE_NUMBER) {
    s->book->Fail("the cell holds no number");
    return 0.0;
  }
  return c->num;
}
XLAPI int xlSheetWriteNumA(SheetHandle h, int row, int col, double value, FormatHandle format) {
  SHEET_OR(h, 0);
  Cell* c = Write(s, row, col, format, CELLTYPE_NUMBER);
  if (!c) return 0;
  c->num = value;
  return 1;
}
XLAPI int xlSheetReadBoolA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, 0);
  const Cell* c = Read(s, row, col, format);
  // Any non-boolean or missing cell reads as false, with no failure recorded.
  return c && c->type == CELLTYPE_BOOLEAN && c->num != 0;
}
XLAPI int xlSheetWriteBoolA(SheetHandle h, int row, int col, int value, FormatHandle format) {
  SHEET_OR(h, 0);
  Cell* c = Write(s, row, col, format, CELLTYPE_BOOLEAN);
  if (!c) return 0;
  c->num = value ? 1 : 0;
  return 1;
}
XLAPI int xlSheetReadBlankA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, 0);
  const Cell* c = Read(s, row, col, format);
  return c && c->type == CELLTYPE_BLANK;
}
XLAPI int xlSheetWriteBlankA(SheetHandle h, int row, int col, FormatHandle format) {
  SHEET_OR(h, 0);
  return Write(s, row, col, format, CELLTYPE_BLANK) != nullptr;
}
XLAPI const char* xlSheetReadFormulaA(SheetHandle h, int row, int col, FormatHandle* format) {
  SHEET_OR(h, nullptr);
  const Cell* c = Read(s, row, col, format);
  // Only cells flagged as formulas return text; others return null without a failure.
  if (!c || !c->isFormula) return nullptr;
  // In R1C1 mode the stored formula is converted relative to this cell each time it is read.
  return OutCopy(*s->book, s->book->refR1C1 ? FormulaToR1C1(c->formula, row, col) : c->formula);
}
XLAPI int xlSheetWriteFormulaA(SheetHandle h, int row, int col, const char* value, FormatHandle format) {
  SHEET_OR(h, 0);
  // A null or empty formula is rejected before the cell is reset.
  if (!value || !*value) return s->book->Fail("empty formula");
  // The text is converted before Write runs, because Write resets the cell.
  std::string f = FormulaIn(s, value, row, col);
  // A plain formula starts typed as a number with the default cached value of a fresh Cell.
  Cell* c = Write(s, row, col, format, CELLTYPE_NUMBER);
  if (!c) return 0;
  c->isFormula = true;
  c->formula = std::move(f);
  return 1;
}
XLAPI int xlSheetWriteFormulaNumA(SheetHandle h, int row, int col, const char* expr, double value, FormatHandle format) {
  SHEET_OR(h, 0);
  if (!xlSheetWriteFormulaA(h, row, col, expr, format)) return 0;
  // Find cannot return null here, because the formula write above just created or reset the cell.
  s->Find(row, col)->num = value;
  return 1;
}
XLAPI int xlSheetWriteFormulaStrA(SheetHandle h, int row, int col, const char* expr, const char* value,
                                  FormatHandle format) {
  SHEET_OR(h, 0);
  if (!xlSheetWriteFormulaA(h, row, col, expr, format)) return 0;
  Cell* c = s->Find(row, col);
  // The type is changed after the formula write, so the cached result is a string while isFormula
  // stays set.
  c->type = CELLTYPE_STRING;
  c->str = In(value);
  return 1;
}
XLAPI int xlSheetWriteFormulaBoolA(SheetHandle h, int row, int col, const char* expr, int value, FormatHandle format) {
  SHEET_OR(h, 0);
  if (!xlSheetWriteFormulaA(h, row, col, expr, format)) return 0;
  Cell* c = s->Find(row, col);
  c->type = CELLTYPE_BOOLEAN;
  c->num = value ? 1 : 0;
  return 1;
}
XLAPI const char* xlSheetReadCommentA(SheetHandle h, int row, int col) {
  SHEET_OR(h, nullptr);
  // Comments live in their own map, so a comment can exist on a cell that holds no value.
  auto it = s->comments.find({row, col});
  return it == s->comments.end() ? nullptr : Out(*s->book, it->second.text);
}
// An out-of-range cell or a null text is ignored silently. Writing again to the same cell replaces
// its comment.
XLAPI void xlSheetWriteCommentA(SheetHandle h, int row, int col, const char* value, const char* author, int width,
                                int height) {
  SHEET_OR(h, );
  if (!ValidCell(row, col) || !value) return;
  Comment& c = s->comments[{row, col}];
  c.text = In(value);
  c.author = In(author);
  c.width = width;
  c.height = height;
}
XLAPI void xlSheetRemoveCommentA(SheetHandle h, int row, int col) {
  SHEET_OR(h, );
  s->comments.erase({row, col});
}
XLAPI int xlSheetIsDateA(SheetHandle h, int row, int col) {
  SHEET_OR(h, 0);
  const Cell* c = s->Find(row, col);
  // A date is a number cell whose format's number format the book classifies as a date format.
  return c && c->type == CELLTYPE_NUMBER && c->format && IsDateFormat(*s->book, c->format->numFormat);
}
XLAPI int xlSheetReadErrorA(SheetHandle h, int row, int col) {
  SHEET_OR(h, ERRORTYPE_NOERROR);
  const Cell* c = s->Find(row, col);
  return c && c->type == CELLTYPE_ERROR ? static_cast<int>(c->error) : static_cast<int>(ERRORTYPE_NOERROR);
}
XLAPI void xlSheetWriteErrorA(SheetHandle h, int row, int col, int error, FormatHandle format) {
  SHEET_OR(h, );
  // Only these seven codes are accepted; any other value records a failure and nothing is written.
  static const int kCodes[] = {ERRORTYPE_NULL, ERRORTYPE_DIV_0, ERRORTYPE_VALUE, ERRORTYPE_REF,
                               ERRORTYPE_NAME, ERRORTYPE_NUM, ERRORTYPE_NA};
  if (std::find(std::begin(kCodes), std::end(kCodes), error) == std::end(kCodes)) {
    s->book->Fail("invalid error code");
    return;
  }
  // If Write fails, it has already recorded the failure.
  if (Cell* c = Write(s, row, col, format, CELLTYPE_ERROR)) c->error = static_cast<uint8_t>(error);
}

// ---- rows and columns --------------------------------------------------------

XLAPI double xlSheetColWidthA(SheetHandle h, int col) {
  SHEET_OR(h, 0.0);
  auto it = s->colInfo.find(col);
  // A negative stored width means "use the default".
  return it != s->colInfo.end() && it->second.width >= 0 ? it->second.width : kDefaultColWidth;
}
XLAPI double xlSheetRowHeightA(SheetHandle h, int row) {
  SHEET_OR(h, 0.0);
  auto it = s->rowInfo.find(row);
  return it != s->rowInfo.end() && it->second.height >= 0 ? it->second.height : DefaultRowHeight(s);
}
XLAPI int xlSheetColWidthPxA(SheetHandle h, int col) {
  double w = xlSheetColWidthA(h, col);
  // For example, 8.43 * 7 + 5 = 64.01, which rounds to 64 px. A zero or negative width gives 0.
  return w <= 0 ? 0 : static_cast<int>(std::lround(w * 7 + 5));
}
XLAPI int xlSheetRowHeightPxA(SheetHandle h, int row) {
  // Points are converted to pixels at 96 per 72, so 15 pt gives 20 px.
  return static_cast<int>(std::lround(xlSheetRowHeightA(h, row) * 96.0 / 72.0));
}
XLAPI int xlSheetSetColA(SheetHandle h, int colFirst, int colLast, double width, FormatHandle format, int hidden) {
  SHEET_OR(h, 0);
  if (!ValidColSpan(colFirst, colLast)) return s->book->Fail("invalid column range");
  Format* f = GetFormat(format);
  for (int c = colFirst; c <= colLast; ++c) {
    ColInfo& ci = s->colInfo[c];
    // Fitting counts the byte length of string cells and 10 for any other cell, then adds 1. With
    // strings of 5 and 12 bytes and one number, the width is 13. A column with no cells gets the
    // default width.
    if (width < 0) {  // fit to the longest text of the column
      size_t longest = 0;
      for (auto& [r, row] : s->rows) {
        auto it = row.find(c);
        if (it == row.end()) continue;
        size_t len = it->second.type == CELLTYPE_STRING ? it->second.str.size() : 10;
        longest = std::max(longest, len);
      }
      ci.width = longest ? static_cast<double>(longest) + 1.0 : kDefaultColWidth;
    } else {
      ci.width = width;
    }
    // Every column in the span gets the same format and hidden state.
    ci.format = f;
    ci.hidden = hidden != 0;
  }
  return s->book->Ok();
}
XLAPI int xlSheetSetRowA(SheetHandle h, int row, double height, FormatHandle format, int hidden) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(row, row)) return s->book->Fail("invalid row");
  RowInfo& ri = s->rowInfo[row];
  // Any negative height is stored as -1, which RowHeight reads as the default.
  ri.height = height < 0 ? -1 : height;
  ri.format = GetFormat(format);
  ri.hidden = hidden != 0;
  return s->book->Ok();
}
XLAPI int xlSheetRowHiddenA(SheetHandle h, int row) {
  SHEET_OR(h, 0);
  auto it = s->rowInfo.find(row);
  return it != s->rowInfo.end() && it->second.hidden;
}
XLAPI int xlSheetSetRowHiddenA(SheetHandle h, int row, int hidden) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(row, row)) return s->book->Fail("invalid row");
  s->rowInfo[row].hidden = hidden != 0;
  // It succeeds without calling Ok, unlike SetRow.
  return 1;
}
XLAPI int xlSheetColHiddenA(SheetHandle h, int col) {
  SHEET_OR(h, 0);
  auto it = s->colInfo.find(col);
  return it != s->colInfo.end() && it->second.hidden;
}
XLAPI int xlSheetSetColHiddenA(SheetHandle h, int col, int hidden) {
  SHEET_OR(h, 0);
  if (!ValidColSpan(col, col)) return s->book->Fail("invalid column");
  s->colInfo[col].hidden = hidden != 0;
  return 1;
}

// ---- merges --------------------------------------------------------------------

static void PutRange(const Range& r, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  if (rowFirst) *rowFirst = r.rowFirst;
  if (rowLast) *rowLast = r.rowLast;
  if (colFirst) *colFirst = r.colFirst;
  if (colLast) *colLast = r.colLast;
}

XLAPI int xlSheetGetMergeA(SheetHandle h, int row, int col, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  SHEET_OR(h, 0);
  for (auto& m : s->merges)
    if (m.Contains(row, col)) {
      PutRange(m, rowFirst, rowLast, colFirst, colLast);
      return 1;
    }
  return 0;
}
XLAPI int xlSheetSetMergeA(SheetHandle h, int rowFirst, int rowLast, int colFirst, int colLast) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(rowFirst, rowLast) || !ValidColSpan(colFirst, colLast)) return s->book->Fail("invalid range");
  // Two ranges overlap unless one lies wholly above, below, left or right of the other. A new
  // range 4..6 x 0..3 against an existing 2..4 x 1..1 shares cell (4,1) and is refused.
  for (auto& m : s->merges)
    if (!(rowLast < m.rowFirst || rowFirst > m.rowLast || colLast < m.colFirst || colFirst > m.colLast))
      return s->book->Fail("the range overlaps a merged range");
  s->merges.push_back(Range{rowFirst, rowLast, colFirst, colLast});
  return s->book->Ok();
}
XLAPI int xlSheetDelMergeA(SheetHandle h, int row, int col) {
  SHEET_OR(h, 0);
  // Only the first merge that contains the cell is removed.
  for (size_t i = 0; i < s->merges.size(); ++i)
    if (s->merges[i].Contains(row, col)) {
      s->merges.erase(s->merges.begin() + static_cast<long>(i));
      return 1;
    }
  return 0;
}
XLAPI int xlSheetMergeSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(s->merges.size());
}
XLAPI int xlSheetMergeA(SheetHandle h, int index, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  SHEET_OR(h, 0);
  // An out-of-range index returns 0 and leaves the out-pointers untouched.
  if (index < 0 || index >= static_cast<int>(s->merges.size())) return 0;
  PutRange(s->merges[index], rowFirst, rowLast, colFirst, colLast);
  return 1;
}
XLAPI int xlSheetDelMergeByIndexA(SheetHandle h, int index) {
  SHEET_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(s->merges.size())) return 0;
  s->merges.erase(s->merges.begin() + index);
  return 1;
}

// ---- pictures --------------------------------------------------------------------

XLAPI int xlSheetPictureSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(s->pictures.size());
}
XLAPI int xlSheetGetPictureA(SheetHandle h, int index, int* rowTop, int* colLeft, int* rowBottom, int* colRight,
                             int* width, int* height, int* offsetX, int* offsetY) {
  SHEET_OR(h, -1);
  if (index < 0 || index >= static_cast<int>(s->pictures.size())) return -1;
  const SheetPicture& p = s->pictures[index];
  // Walk the column widths and row heights to the picture's far corner.
  int c = p.col, x = p.offsetX + p.width;
  while (c < kMaxCol && x > xlSheetColWidthPxA(h, c)) x -= std::max(1, xlSheetColWidthPxA(h, c++));
  // Rows work the same way. With 20 px rows, offsetY 0 and height 30, the bottom row is 1.
  int r = p.row, y = p.offsetY + p.height;
  while (r < kMaxRow && y > xlSheetRowHeightPxA(h, r)) y -= std::max(1, xlSheetRowHeightPxA(h, r++));
  if (rowTop) *rowTop = p.row;
  if (colLeft) *colLeft = p.col;
  if (rowBottom) *rowBottom = r;
  if (colRight) *colRight = c;
  if (width) *width = p.width;
  if (height) *height = p.height;
  if (offsetX) *offsetX = p.offsetX;
  if (offsetY) *offsetY = p.offsetY;
  // The picture id is returned, or -1 for a bad index.
  return p.pictureId;
}
static void PlacePicture(Sheet* s, int row, int col, int pictureId, int width, int height, double scale, int offsetX,
                         int offsetY, int pos) {
  Book* b = s->book;
  if (!ValidCell(row, col) || pictureId < 0 || pictureId >= static_cast<int>(b->pictures.size())) {
    b->Fail("invalid picture or cell");
    return;
  }
  int pw = 0, ph = 0;
  // The natural pixel size is read from the stored picture data.
  PictureSize(b->pictures[pictureId].data, pw, ph);
  // Both sizes negative uses the natural size times scale. One negative keeps the aspect ratio: a
  // 200x100 picture with height 50 gets width 100. A zero natural dimension yields 0.
  if (width < 0 && height < 0) {
    width = static_cast<int>(std::lround(pw * scale));
    height = static_cast<int>(std::lround(ph * scale));
  } else if (width < 0) {
    width = ph ? static_cast<int>(std::lround(static_cast<double>(pw) * height / ph)) : 0;
  } else if (height < 0) {
    height = pw ? static_cast<int>(std::lround(static_cast<double>(ph) * width / pw)) : 0;
  }
  // The position mode is stored exactly as given.
  s->pictures.push_back(SheetPicture{pictureId, row, col, width, height, offsetX, offsetY, pos});
  b->Ok();
}
XLAPI void xlSheetSetPictureA(SheetHandle h, int row, int col, int pictureId, double scale, int offsetX, int offsetY,
                              int pos) {
  SHEET_OR(h, );
  // Always sized from the natural size times scale.
  PlacePicture(s, row, col, pictureId, -1, -1, scale, offsetX, offsetY, pos);
}
XLAPI void xlSheetSetPicture2A(SheetHandle h, int row, int col, int pictureId, int width, int height, int offsetX,
                               int offsetY, int pos) {
  SHEET_OR(h, );
  // Scale is 1.0 here, so passing -1 for both sizes gives the natural size.
  PlacePicture(s, row, col, pictureId, width, height, 1.0, offsetX, offsetY, pos);
}
XLAPI int xlSheetRemovePictureA(SheetHandle h, int row, int col) {
  SHEET_OR(h, 0);
  // Only the first picture anchored at exactly that cell is removed.
  for (size_t i = 0; i < s->pictures.size(); ++i)
    if (s->pictures[i].row == row && s->pictures[i].col == col) {
      s->pictures.erase(s->pictures.begin() + static_cast<long>(i));
      return 1;
    }
  return 0;
}
XLAPI int xlSheetRemovePictureByIndexA(SheetHandle h, int index) {
  SHEET_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(s->pictures.size())) return 0;
  s->pictures.erase(s->pictures.begin() + index);
  return 1;
}

// ---- page breaks, split, groups ---------------------------------------------------

XLAPI int xlSheetGetHorPageBreakA(SheetHandle h, int index) {
  SHEET_OR(h, -1);
  // Breaks are kept sorted, so index order is line order. A bad index gives -1.
  return index >= 0 && index < static_cast<int>(s->horBreaks.size()) ? s->horBreaks[index] : -1;
}
XLAPI int xlSheetGetHorPageBreakSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(s->horBreaks.size());
}
XLAPI int xlSheetGetVerPageBreakA(SheetHandle h, int index) {
  SHEET_OR(h, -1);
  return index >= 0 && index < static_cast<int>(s->verBreaks.size()) ? s->verBreaks[index] : -1;
}
XLAPI int xlSheetGetVerPageBreakSizeA(SheetHandle h) {
  SHEET_OR(h, 0);
  return static_cast<int>(s->verBreaks.size());
}
// The vector stays sorted and free of duplicates. Setting a present break or clearing an absent
// one changes nothing and still returns 1. Only an out-of-range line returns 0.
static int SetBreak(std::vector<int>& v, int at, int on, int max) {
  if (at < 0 || at > max) return 0;
  auto it = std::lower_bound(v.begin(), v.end(), at);
  bool present = it != v.end() && *it == at;
  if (on && !present) v.insert(it, at);
  if (!on && present) v.erase(it);
  return 1;
}
XLAPI int xlSheetSetHorPageBreakA(SheetHandle h, int row, int pageBreak) {
  SHEET_OR(h, 0);
  return SetBreak(s->horBreaks, row, pageBreak, kMaxRow);
}
XLAPI int xlSheetSetVerPageBreakA(SheetHandle h, int col, int pageBreak) {
  SHEET_OR(h, 0);
  return SetBreak(s->verBreaks, col, pageBreak, kMaxCol);
}
XLAPI void xlSheetSplitA(SheetHandle h, int row, int col) {
  SHEET_OR(h, );
  // Out-of-range values are ignored without recording a failure.
  if (row < 0 || col < 0 || row > kMaxRow || col > kMaxCol) return;
  s->splitRow = row;
  s->splitCol = col;
}
XLAPI int xlSheetSplitInfoA(SheetHandle h, int* row, int* col) {
  SHEET_OR(h, 0);
  // (0, 0) is treated as "no split", so it cannot be reported as a split.
  if (s->splitRow == 0 && s->splitCol == 0) return 0;
  if (row) *row = s->splitRow;
  if (col) *col = s->splitCol;
  return 1;
}
XLAPI int xlSheetGroupRowsA(SheetHandle h, int rowFirst, int rowLast, int collapsed) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(rowFirst, rowLast)) return s->book->Fail("invalid row range");
  // The summaryBelow setting decides whether the summary row follows the group.
  GroupLines(s->rowInfo, rowFirst, rowLast, collapsed != 0, s->summaryBelow, kMaxRow);
  return 1;
}
XLAPI int xlSheetGroupColsA(SheetHandle h, int colFirst, int colLast, int collapsed) {
  SHEET_OR(h, 0);
  if (!ValidColSpan(colFirst, colLast)) return s->book->Fail("invalid column range");
  // The summaryRight setting decides whether the summary column follows the group.
  GroupLines(s->colInfo, colFirst, colLast, collapsed != 0, s->summaryRight, kMaxCol);
  return 1;
}
SHEET_FIELD(xlSheetGroupSummaryBelowA, xlSheetSetGroupSummaryBelowA, summaryBelow)
SHEET_FIELD(xlSheetGroupSummaryRightA, xlSheetSetGroupSummaryRightA, summaryRight)

// ---- clearing, inserting, removing, copying ---------------------------------------

XLAPI void xlSheetClearA(SheetHandle h, int rowFirst, int rowLast, int colFirst, int colLast) {
  SHEET_OR(h, );
  // Only cell values and comments in the rectangle are cleared. Row and column settings, merges
  // and pictures stay.
  s->Changed();
  for (auto it = s->rows.lower_bound(rowFirst); it != s->rows.end() && it->first <= rowLast;) {
    Row& row = it->second;
    row.erase(row.lower_bound(colFirst), row.upper_bound(colLast));
    // Rows left without cells are erased.
    it = row.empty() ? s->rows.erase(it) : std::next(it);
  }
  for (auto it = s->comments.begin(); it != s->comments.end();) {
    bool in = it->first.first >= rowFirst && it->first.first <= rowLast && it->first.second >= colFirst &&
              it->first.second <= colLast;
    it = in ? s->comments.erase(it) : std::next(it);
  }
}
XLAPI int xlSheetInsertColA(SheetHandle h, int colFirst, int colLast, int updateRanges) {
  SHEET_OR(h, 0);
  if (!ValidColSpan(colFirst, colLast)) return s->book->Fail("invalid column range");
  // Columns from colFirst on move right by the span's width. Inserting 2..4 moves column 2 to 5.
  ShiftCols(s, colFirst, colLast - colFirst + 1, updateRanges != 0);
  return s->book->Ok();
}
XLAPI int xlSheetInsertRowA(SheetHandle h, int rowFirst, int rowLast, int updateRanges) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(rowFirst, rowLast)) return s->book->Fail("invalid row range");
  ShiftRows(s, rowFirst, rowLast - rowFirst + 1, updateRanges != 0);
  return s->book->Ok();
}
XLAPI int xlSheetRemoveColA(SheetHandle h, int colFirst, int colLast, int updateRanges) {
  SHEET_OR(h, 0);
  if (!ValidColSpan(colFirst, colLast)) return s->book->Fail("invalid column range");
  // Passing from=colLast+1 with a negative delta makes the removed block exactly
  // colFirst..colLast. Removing 2..4 gives from=5 and delta=-3.
  ShiftCols(s, colLast + 1, -(colLast - colFirst + 1), updateRanges != 0);
  return s->book->Ok();
}
XLAPI int xlSheetRemoveRowA(SheetHandle h, int rowFirst, int rowLast, int updateRanges) {
  SHEET_OR(h, 0);
  if (!ValidRowSpan(rowFirst, rowLast)) return s->book->Fail("invalid row range");
  // The same scheme applies to rows: from=rowLast+1 and delta=-(row count).
  ShiftRows(s, rowLast + 1, -(rowLast - rowFirst + 1), updateRanges != 0);
  return s->book->Ok();
}
XLAPI int xlSheetInsertColAndKeepRangesA(SheetHandle h, int colFirst, int colLast) {
  // These variants always update dependent ranges.
  return xlSheetInsertColA(h, colFirst, colLast, 1);
}
XLAPI int xlSheetInsertRowAndKeepRangesA(SheetHandle h, int rowFirst, int rowLast) {
  return xlSheetInsertRowA(h, rowFirst, rowLast, 1);
}
XLAPI int xlSheetRemoveColAndKeepRangesA(SheetHandle h, int colFirst, int colLast) {
  return xlSheetRemoveColA(h, colFirst, colLast, 1);
}
XLAPI int xlSheetRemoveRowAndKeepRangesA(SheetHandle h, int rowFirst, int rowLast) {
  return xlSheetRemoveRowA(h, rowFirst, rowLast, 1);
}
XLAPI int xlSheetCopyCellA(SheetHandle h, int rowSrc, int colSrc, int rowDst, int colDst) {
  SHEET_OR(h, 0);
  if (!ValidCell(rowSrc, colSrc) || !ValidCell(rowDst, colDst)) return s->book->Fail("invalid row or column index");
  const Cell* src = s->Find(rowSrc, colSrc);
  // An absent source clears the destination rather than failing.
  if (!src) {
    s->Erase(rowDst, colDst);
    return 1;
  }
  Cell copy = *src;
  // The formula is expressed in R1C1 relative to the source, then converted back relative to the
  // destination.
  if (copy.isFormula) copy.formula = FormulaFromR1C1(FormulaToR1C1(copy.formula, rowSrc, colSrc), rowDst, colDst);
  // The whole cell, format included, replaces whatever the destination held.
  s->At(rowDst, colDst) = std::move(copy);
  return 1;
}
XLAPI int xlSheetFirstRowA(SheetHandle h) {
  SHEET_OR(h, 0);
  return s->rows.empty() ? 0 : s->rows.begin()->first;
}
XLAPI int xlSheetLastRowA(SheetHandle h) {
  SHEET_OR(h, 0);
  // The last row is returned as one past the last used row, and 0 when the sheet is empty.
  return s->rows.empty() ? 0 : s->rows.rbegin()->first + 1;
}
XLAPI int xlSheetFirstColA(SheetHandle h) {
  SHEET_OR(h, 0);
  return s->ColumnBounds().first;
}
XLAPI int xlSheetLastColA(SheetHandle h) {
  SHEET_OR(h, 0);
  return s->ColumnBounds().second;
}
XLAPI int xlSheetNextCellA(SheetHandle h, int* row, int* col) {
  SHEET_OR(h, 0);
  if (!row || !col) return 0;
  // Cursor protocol: start with *row < 0 to get the first cell. Each later call returns the next
  // cell in row-then-column order. With cells (0,0), (0,3) and (2,1), the calls give (0,0), then
  // (0,3), then (2,1), then 0.
  auto r = *row < 0 ? s->rows.begin() : s->rows.lower_bound(*row);
  if (r != s->rows.end() && r->first == *row) {
    auto c = r->second.upper_bound(*col);
    if (c != r->second.end()) {
      *col = c->first;
      return 1;
    }
    // No later column in this row, so the search continues from the next row.
    ++r;
  }
  for (; r != s->rows.end(); ++r) {
    // Empty rows are skipped, and the first cell of the next row is returned.
    if (r->second.empty()) continue;
    *row = r->first;
    *col = r->second.begin()->first;
    return 1;
  }
  return 0;
}
