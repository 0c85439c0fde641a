// Format, font, auto-filter, filter-column and rich-string entry points of
// libxl.dll.
#include <algorithm>

#include "exports.h"

using namespace xl;

// ---- formats -------------------------------------------------------------------

XLAPI FontHandle xlFormatFontA(FormatHandle h) {
  FORMAT_OR(h, 0);
  return H(f->font);
}
// An unknown handle, or a font from another book, returns 0 and keeps the current font.
XLAPI int xlFormatSetFontA(FormatHandle h, FontHandle font) {
  FORMAT_OR(h, 0);
  Font* fo = GetFont(font);
  if (!fo || fo->book != f->book) return 0;
  f->font = fo;
  return 1;
}
FORMAT_FIELD(xlFormatNumFormatA, xlFormatSetNumFormatA, numFormat)
FORMAT_FIELD(xlFormatAlignHA, xlFormatSetAlignHA, alignH)
FORMAT_FIELD(xlFormatAlignVA, xlFormatSetAlignVA, alignV)
FORMAT_FIELD(xlFormatWrapA, xlFormatSetWrapA, wrap)
XLAPI int xlFormatRotationA(FormatHandle h) {
  FORMAT_OR(h, 0);
  return f->rotation;
}
// Values from 181 to 254, such as 200, return 0 and keep the old rotation.
XLAPI int xlFormatSetRotationA(FormatHandle h, int rotation) {
  FORMAT_OR(h, 0);
  // 0-90 counter-clockwise, 91-180 clockwise, 255 vertical text.
  if (!((rotation >= 0 && rotation <= 180) || rotation == 255)) return 0;
  f->rotation = rotation;
  return 1;
}
FORMAT_FIELD(xlFormatIndentA, xlFormatSetIndentA, indent)
FORMAT_FIELD(xlFormatShrinkToFitA, xlFormatSetShrinkToFitA, shrinkToFit)
XLAPI void xlFormatSetBorderA(FormatHandle h, int style) {
  FORMAT_OR(h, );
  f->borderLeft = f->borderRight = f->borderTop = f->borderBottom = style;
}
XLAPI void xlFormatSetBorderColorA(FormatHandle h, int color) {
  FORMAT_OR(h, );
  f->borderLeftColor = f->borderRightColor = f->borderTopColor = f->borderBottomColor = color;
}
FORMAT_FIELD(xlFormatBorderLeftA, xlFormatSetBorderLeftA, borderLeft)
FORMAT_FIELD(xlFormatBorderRightA, xlFormatSetBorderRightA, borderRight)
FORMAT_FIELD(xlFormatBorderTopA, xlFormatSetBorderTopA, borderTop)
FORMAT_FIELD(xlFormatBorderBottomA, xlFormatSetBorderBottomA, borderBottom)
FORMAT_FIELD(xlFormatBorderLeftColorA, xlFormatSetBorderLeftColorA, borderLeftColor)
FORMAT_FIELD(xlFormatBorderRightColorA, xlFormatSetBorderRightColorA, borderRightColor)
FORMAT_FIELD(xlFormatBorderTopColorA, xlFormatSetBorderTopColorA, borderTopColor)
FORMAT_FIELD(xlFormatBorderBottomColorA, xlFormatSetBorderBottomColorA, borderBottomColor)
FORMAT_FIELD(xlFormatBorderDiagonalA, xlFormatSetBorderDiagonalA, borderDiagonal)
FORMAT_FIELD(xlFormatBorderDiagonalStyleA, xlFormatSetBorderDiagonalStyleA, borderDiagonalStyle)
FORMAT_FIELD(xlFormatBorderDiagonalColorA, xlFormatSetBorderDiagonalColorA, borderDiagonalColor)
FORMAT_FIELD(xlFormatFillPatternA, xlFormatSetFillPatternA, fillPattern)
FORMAT_FIELD(xlFormatPatternForegroundColorA, xlFormatSetPatternForegroundColorA, patternForegroundColor)
FORMAT_FIELD(xlFormatPatternBackgroundColorA, xlFormatSetPatternBackgroundColorA, patternBackgroundColor)
FORMAT_FIELD(xlFormatLockedA, xlFormatSetLockedA, locked)
FORMAT_FIELD(xlFormatHiddenA, xlFormatSetHiddenA, hidden)

// ---- fonts ---------------------------------------------------------------------

XL_FIELD_IF(FontHandle, GetFont, int, xlFontSizeA, xlFontSetSizeA, size, v > 0 && v <= 409)
FONT_FIELD(xlFontItalicA, xlFontSetItalicA, italic)
FONT_FIELD(xlFontStrikeOutA, xlFontSetStrikeOutA, strikeOut)
FONT_FIELD(xlFontColorA, xlFontSetColorA, color)
FONT_FIELD(xlFontBoldA, xlFontSetBoldA, bold)
FONT_FIELD(xlFontScriptA, xlFontSetScriptA, script)
FONT_FIELD(xlFontUnderlineA, xlFontSetUnderlineA, underline)
XLAPI const char* xlFontNameA(FontHandle h) {
  // A font with no book returns its stored name directly instead of passing it through Out.
  FONT_OR(h, nullptr);
  return f->book ? Out(*f->book, f->name) : f->name.c_str();
}
// A null or empty name returns 0 and keeps the old one.
XLAPI int xlFontSetNameA(FontHandle h, const char* name) {
  FONT_OR(h, 0);
  if (!name || !*name) return 0;
  f->name = In(name);
  return 1;
}

// ---- auto-filters --------------------------------------------------------------

XLAPI int xlAutoFilterGetRefA(AutoFilterHandle h, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  // Returns 0 until a range has been set with xlAutoFilterSetRefA.
  AutoFilter* a = GetAutoFilter(h);
  if (!a || !a->hasRef) return 0;
  if (rowFirst) *rowFirst = a->ref.rowFirst;
  if (rowLast) *rowLast = a->ref.rowLast;
  if (colFirst) *colFirst = a->ref.colFirst;
  if (colLast) *colLast = a->ref.colLast;
  return 1;
}
XLAPI void xlAutoFilterSetRefA(AutoFilterHandle h, int rowFirst, int rowLast, int colFirst, int colLast) {
  // A negative, reversed or out-of-bound range is ignored and keeps any earlier range.
  AutoFilter* a = GetAutoFilter(h);
  if (!a || rowFirst < 0 || rowLast < rowFirst || colFirst < 0 || colLast < colFirst || rowLast > kMaxRow ||
      colLast > kMaxCol)
    return;
  a->hasRef = true;
  a->ref = Range{rowFirst, rowLast, colFirst, colLast};
}
XLAPI FilterColumnHandle xlAutoFilterColumnA(AutoFilterHandle h, int colId) {
  // colId is relative to the range's first column, as xlSheetApplyFilterA reads it. Only one
  // column object exists per id, so asking twice for 3 gives the same handle. New columns are
  // appended, so xlAutoFilterColumnByIndexA sees them in creation order.
  AutoFilter* a = GetAutoFilter(h);
  if (!a || colId < 0 || colId > kMaxCol) return 0;
  for (auto& c : a->columns)
    if (c->index == colId) return c->handle;
  auto c = std::make_unique<FilterColumn>();
  c->owner = a;
  c->index = colId;
  Register(c.get());
  a->columns.push_back(std::move(c));
  return a->columns.back()->handle;
}
XLAPI int xlAutoFilterColumnSizeA(AutoFilterHandle h) {
  AutoFilter* a = GetAutoFilter(h);
  return a ? static_cast<int>(a->columns.size()) : 0;
}
XLAPI FilterColumnHandle xlAutoFilterColumnByIndexA(AutoFilterHandle h, int index) {
  AutoFilter* a = GetAutoFilter(h);
  if (!a || index < 0 || index >= static_cast<int>(a->columns.size())) return 0;
  return a->columns[index]->handle;
}
XLAPI int xlAutoFilterGetSortRangeA(AutoFilterHandle h, int* rowFirst, int* rowLast, int* colFirst, int* colLast) {
  // There must be at least one row under the headings. A range of rows 3..3 returns 0, while rows
  // 3..10 give 4..10.
  AutoFilter* a = GetAutoFilter(h);
  if (!a || !a->hasRef || a->ref.rowLast <= a->ref.rowFirst) return 0;
  // The rows under the headings.
  if (rowFirst) *rowFirst = a->ref.rowFirst + 1;
  if (rowLast) *rowLast = a->ref.rowLast;
  if (colFirst) *colFirst = a->ref.colFirst;
  if (colLast) *colLast = a->ref.colLast;
  return 1;
}
XLAPI int xlAutoFilterGetSortA(AutoFilterHandle h, int* columnIndex, int* descending) {
  // A negative sortColumn means no sort has been set.
  AutoFilter* a = GetAutoFilter(h);
  if (!a || a->sortColumn < 0) return 0;
  if (columnIndex) *columnIndex = a->sortColumn;
  if (descending) *descending = a->sortDescending ? 1 : 0;
  return 1;
}
XLAPI int xlAutoFilterSetSortA(AutoFilterHandle h, int columnIndex, int descending) {
  AutoFilter* a = GetAutoFilter(h);
  if (!a || columnIndex < 0 || columnIndex > kMaxCol) return 0;
  a->sortColumn = columnIndex;
  a->sortDescending = descending != 0;
  return 1;
}

// ---- filter columns --------------------------------------------------------------

enum { FILTER_VALUE = 0, FILTER_TOP10 = 1, FILTER_CUSTOM = 2, FILTER_NOT_SET = 7 };

XLAPI int xlFilterColumnIndexA(FilterColumnHandle h) {
  FilterColumn* c = GetFilterColumn(h);
  return c ? c->index : -1;
}
XLAPI int xlFilterColumnFilterTypeA(FilterColumnHandle h) {
  // An unknown handle reports FILTER_NOT_SET rather than an error.
  FilterColumn* c = GetFilterColumn(h);
  return c ? c->filterType : FILTER_NOT_SET;
}
XLAPI int xlFilterColumnFilterSizeA(FilterColumnHandle h) {
  FilterColumn* c = GetFilterColumn(h);
  return c ? static_cast<int>(c->values.size()) : 0;
}
XLAPI const char* xlFilterColumnFilterA(FilterColumnHandle h, int index) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c || index < 0 || index >= static_cast<int>(c->values.size())) return nullptr;
  // Text goes through the owning book when the column can reach one via its filter and sheet.
  // Otherwise the stored string itself is returned.
  Book* b = c->owner && c->owner->sheet ? c->owner->sheet->book : nullptr;
  return b ? Out(*b, c->values[index]) : c->values[index].c_str();
}
XLAPI void xlFilterColumnAddFilterA(FilterColumnHandle h, const char* value) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c || !value) return;
  // Switching from another filter type clears the value list first. Repeated calls add values,
  // duplicates included, and xlSheetApplyFilterA accepts a row matching any one of them.
  if (c->filterType != FILTER_VALUE) c->values.clear();
  c->filterType = FILTER_VALUE;
  c->values.push_back(In(value));
}
XLAPI int xlFilterColumnGetTop10A(FilterColumnHandle h, double* value, int* top, int* percent) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c || c->filterType != FILTER_TOP10) return 0;
  if (value) *value = c->top10Value;
  if (top) *top = c->top10Top ? 1 : 0;
  if (percent) *percent = c->top10Percent ? 1 : 0;
  return 1;
}
XLAPI void xlFilterColumnSetTop10A(FilterColumnHandle h, double value, int top, int percent) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c) return;
  // Changes the type without clearing the value list. A later xlFilterColumnAddFilterA then clears
  // it, because the type differs.
  c->filterType = FILTER_TOP10;
  c->top10Value = value;
  c->top10Top = top != 0;
  c->top10Percent = percent != 0;
}
XLAPI int xlFilterColumnGetCustomFilterA(FilterColumnHandle h, int* op1, const char** v1, int* op2, const char** v2,
                                         int* andOp) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c || c->filterType != FILTER_CUSTOM) return 0;
  if (op1) *op1 = c->op1;
  Book* b = c->owner && c->owner->sheet ? c->owner->sheet->book : nullptr;
  if (v1) *v1 = b ? Out(*b, c->v1) : c->v1.c_str();
  if (op2) *op2 = c->op2;
  if (v2) *v2 = b ? Out(*b, c->v2) : c->v2.c_str();
  if (andOp) *andOp = c->andOp ? 1 : 0;
  return 1;
}
XLAPI void xlFilterColumnSetCustomFilterA(FilterColumnHandle h, int op, const char* value) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c) return;
  // Sets a single condition: op2 becomes 0 and v2 empty, so xlSheetApplyFilterA uses only the
  // first test.
  c->filterType = FILTER_CUSTOM;
  c->op1 = op;
  c->v1 = In(value);
  c->op2 = 0;
  c->v2.clear();
  c->andOp = false;
}
XLAPI void xlFilterColumnSetCustomFilterExA(FilterColumnHandle h, int op1, const char* v1, int op2, const char* v2,
                                            int andOp) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c) return;
  c->filterType = FILTER_CUSTOM;
  c->op1 = op1;
  c->v1 = In(v1);
  c->op2 = op2;
  c->v2 = In(v2);
  c->andOp = andOp != 0;
}
XLAPI void xlFilterColumnClearA(FilterColumnHandle h) {
  FilterColumn* c = GetFilterColumn(h);
  if (!c) return;
  // op1, op2, andOp and the top-10 fields keep their values. They go unread, because every reader
  // checks the type first.
  c->filterType = FILTER_NOT_SET;
  c->values.clear();
  c->v1.clear();
  c->v2.clear();
}

// ---- rich strings ----------------------------------------------------------------

XLAPI FontHandle xlRichStringAddFontA(RichStringHandle h, FontHandle initFont) {
  RichString* r = GetRichString(h);
  // Without a book no font can be made, so the call returns 0.
  if (!r || !r->book) return 0;
  Font* f = r->book->NewFont();
  // The new font copies initFont when that handle resolves, otherwise the book's first font if it
  // has any.
  if (Font* t = GetFont(initFont)) f->CopyFrom(*t);
  else if (!r->book->fonts.empty()) f->CopyFrom(*r->book->fonts[0]);
  return f->handle;
}
XLAPI int xlRichStringAddTextA(RichStringHandle h, const char* text, FontHandle font) {
  RichString* r = GetRichString(h);
  if (!r || !text) return 0;
  Font* f = GetFont(font);
  // A font from another book is dropped, and the run keeps a null font. A null text returns 0 and
  // adds no run.
  if (f && f->book != r->book) f = nullptr;
  r->runs.push_back(RichRun{In(text), f});
  return 1;
}
XLAPI const char* xlRichStringGetTextA(RichStringHandle h, int index, FontHandle* font) {
  RichString* r = GetRichString(h);
  if (!r || index < 0 || index >= static_cast<int>(r->runs.size())) return nullptr;
  // Runs come back in the order they were added. font receives the run's font through H, even when
  // the run has none.
  if (font) *font = H(r->runs[index].font);
  return r->book ? Out(*r->book, r->runs[index].text) : r->runs[index].text.c_str();
}
XLAPI int xlRichStringTextSizeA(RichStringHandle h) {
  RichString* r = GetRichString(h);
  return r ? static_cast<int>(r->runs.size()) : 0;
}
