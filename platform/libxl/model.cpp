/*
 * Holds the in-memory workbook model and the services around it: a table that maps numeric handles
 * to registered objects, sparse per-sheet cell storage with a cached row for sequential reads,
 * number-format and date-serial conversions, A1 and R1C1 formula rewriting, and loading and
 * saving. LoadBytes picks a reader from the data's leading bytes, fills a fresh Book and moves its
 * content into the caller's book only when reading succeeds. SaveBytes first asks
 * UnwritableContent what the writer would drop and refuses if anything is listed. SaveFile writes
 * through a temporary file, keeps the old file as ".bak", then renames into place. Strings handed
 * back to callers live in Book::Ret's ring of 16 slots.
 */
#include "model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text_codec.h"
#include "../civil_date.h"
#include "../regular_file.h"

namespace xl {

namespace {
// Handles are indexes + 1 into this table; they are never reused, so a stale
// handle finds nothing rather than another object.
std::vector<Object*>& Table() {
  // Slots are set to null on unregistering but never removed, so the table only grows and every
  // handle keeps its index.
  static std::vector<Object*> table;
  return table;
}
}  // namespace

// Unregistering here means Lookup on a destroyed object's handle returns null instead of a
// dangling pointer.
Object::~Object() { Unregister(this); }

uint32_t Register(Object* o) {
  auto& t = Table();
  t.push_back(o);
  // The handle is the new table size, so the first object gets 1 and 0 is left to mean "not
  // registered".
  o->handle = static_cast<uint32_t>(t.size());
  return o->handle;
}

void Unregister(Object* o) {
  auto& t = Table();
  // The slot is cleared only if it still holds this object, so an object carrying a stale or
  // foreign handle can't erase another object's entry.
  if (o->handle > 0 && o->handle <= t.size() && t[o->handle - 1] == o) t[o->handle - 1] = nullptr;
  o->handle = 0;
}

Object* Lookup(uint32_t handle, Kind kind) {
  auto& t = Table();
  if (handle == 0 || handle > t.size()) return nullptr;
  Object* o = t[handle - 1];
  // The kind must match as well, so a font's handle passed where a sheet is expected yields null.
  return o && o->kind == kind ? o : nullptr;
}

Sheet::~Sheet() = default;
Book::~Book() = default;

Cell* Sheet::Find(int row, int col) {
  // Fast path for reading row after row: if the cached row is the one just before the wanted row,
  // step to the next map entry instead of searching, e.g. row 7 after row 6.
  if (lastRowValid && lastRow->first != row && lastRow->first + 1 == row) {
    auto next = std::next(lastRow);
    if (next != rows.end() && next->first == row) lastRow = next;
  }
  // Any other row, or no cache yet, takes a full lookup; a missing row returns null and leaves the
  // cache as it was.
  if (!lastRowValid || lastRow->first != row) {
    auto r = rows.find(row);
    if (r == rows.end()) return nullptr;
    lastRow = r;
    lastRowValid = true;
  }
  auto c = lastRow->second.find(col);
  return c == lastRow->second.end() ? nullptr : &c->second;
}

// The const overload reuses the non-const one because only the row cache, not the cells, is
// changed by a lookup.
const Cell* Sheet::Find(int row, int col) const { return const_cast<Sheet*>(this)->Find(row, col); }

Cell& Sheet::At(int row, int col) {
  if (boundsValid && !rows.empty()) {
    // A new cell widens the known bounds; no full scan needed.
    bounds.first = std::min(bounds.first, col);
    // Bounds are half-open, so column 5 makes the upper bound at least 6.
    bounds.second = std::max(bounds.second, col + 1);
  } else {
    // On an empty sheet the cached bounds are (0, 0), and widening them would wrongly include
    // column 0 (adding column 5 would give (0, 6)), so they are marked for a rescan instead.
    boundsValid = false;
  }
  // Files list their cells row by row, left to right: append at the end.
  auto r = !rows.empty() && rows.rbegin()->first <= row ? rows.emplace_hint(rows.end(), row, Row()) : rows.try_emplace(row).first;
  Row& cells = r->second;
  // A column past the row's last one is appended with an end hint; otherwise operator[] finds or
  // creates the cell.
  if (!cells.empty() && cells.rbegin()->first < col) return cells.emplace_hint(cells.end(), col, Cell())->second;
  return cells[col];
}

void Sheet::Erase(int row, int col) {
  auto r = rows.find(row);
  if (r == rows.end()) return;
  r->second.erase(col);
  // An emptied row is removed so ColumnBounds and TakeArea only see rows with cells, and the row
  // cache is dropped because it may point at the erased row.
  if (r->second.empty()) {
    rows.erase(r);
    lastRowValid = false;
  }
  // Removing a cell can shrink the bounds, which widening can't express, so they are recomputed on
  // the next ColumnBounds call.
  boundsValid = false;
}

std::pair<int, int> Sheet::ColumnBounds() {
  if (boundsValid) return bounds;
  int first = -1, last = -1;
  for (auto& [r, row] : rows) {
    if (row.empty()) continue;
    if (first < 0 || row.begin()->first < first) first = row.begin()->first;
    last = std::max(last, row.rbegin()->first);
  }
  // The result is half-open: cells in columns 2 and 4 give (2, 5); a sheet with no cells gives (0,
  // 0).
  bounds = first < 0 ? std::make_pair(0, 0) : std::make_pair(first, last + 1);
  boundsValid = true;
  return bounds;
}

bool LoadBudget::TakeArea(Sheet& sheet) {
  // An empty sheet adds nothing and only reports whether the budget is already exceeded.
  if (sheet.rows.empty()) return !Over();
  size_t stored = 0;
  for (auto& [r, row] : sheet.rows) stored += row.size();
  auto [firstCol, lastCol] = sheet.ColumnBounds();
  // The area is the bounding rectangle of the stored cells: rows 0 and 9 with columns (0, 4) give
  // 10 × 4 = 40.
  size_t height = static_cast<size_t>(sheet.rows.rbegin()->first - sheet.rows.begin()->first) + 1;
  size_t area = height * static_cast<size_t>(lastCol - firstCol);
  // Only the empty part of the rectangle is charged here: with 2 stored cells, 38 cells and 304
  // bytes are added.
  if (area > stored) {
    cells += area - stored;
    bytes += (area - stored) * 8;  // what an empty field of such a table takes
  }
  return !Over();
}

const char* Book::Ret(std::string s) {
  // Returned pointers stay valid until 16 more Ret calls on the same book reuse their slot.
  std::string& slot = ret[retNext];
  retNext = (retNext + 1) % 16;
  slot = std::move(s);
  return slot.c_str();
}

std::string In(const char* ansi) { return ansi ? AnsiToUtf8(ansi) : std::string(); }

const char* Out(Book& book, const std::string& text) {
  // ASCII text needs no conversion, so its own buffer is returned and lives only as long as the
  // caller's string.
  return IsAscii(text) ? text.c_str() : book.Ret(Utf8ToAnsi(text));
}

// Always copies into a ring slot, for callers whose string won't outlive the returned pointer.
const char* OutCopy(Book& book, const std::string& text) { return book.Ret(Utf8ToAnsi(text)); }

void Book::Reset() {
  sheets.clear();
  formats.clear();
  fonts.clear();
  richStrings.clear();
  customNumFormats.clear();
  pictures.clear();
  names.clear();
  unkept.clear();
  palette.clear();
  rawDrawingGroup.clear();
  xlsx = XlsxPackage{};
  xlsGlobalsHead.clear();
  xlsGlobalsTail.clear();
  xlsNames.clear();
  xlsExternSheets.clear();
  xlsLoadedSheets.clear();
  xlsOle.clear();
  // These flags are reset before building the default font and format so a new book never inherits
  // them.
  date1904 = isTemplate = refR1C1 = false;
  calcMode = 1;
  activeSheet = 0;
  // The font is created before the format so NewFormat can attach it as fonts[0]; a book thus
  // always starts with one font and one format.
  Font* f = NewFont();
  if (xml) {
    f->name = "Calibri";
    f->size = 11;
  }
  NewFormat();
}

Font* Book::NewFont() {
  fonts.push_back(std::make_unique<Font>());
  Font* f = fonts.back().get();
  f->book = this;
  Register(f);
  return f;
}

Format* Book::NewFormat() {
  formats.push_back(std::make_unique<Format>());
  Format* f = formats.back().get();
  f->book = this;
  // Each new format starts on the book's first font, or on none if no font exists yet.
  f->font = fonts.empty() ? nullptr : fonts[0].get();
  Register(f);
  return f;
}

Sheet* Book::NewSheet(const std::string& name) {
  auto s = std::make_unique<Sheet>();
  s->book = this;
  s->name = name;
  // Registering assigns the handle before the sheet is moved into the list; the unique_ptr move
  // keeps the object's address.
  Register(s.get());
  sheets.push_back(std::move(s));
  return sheets.back().get();
}

// ---- number formats -------------------------------------------------------

std::string BuiltInNumFormat(int id) {
  static const char* const kFormats[] = {
      "General", "0", "0.00", "#,##0", "#,##0.00", "\"$\"#,##0_);(\"$\"#,##0)",
      "\"$\"#,##0_);[Red](\"$\"#,##0)", "\"$\"#,##0.00_);(\"$\"#,##0.00)",
      "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?", "# ?\?/??",
      "m/d/yyyy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss",
      "m/d/yyyy h:mm", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
      "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)", "#,##0.00_);[Red](#,##0.00)",
      "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
      "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",
      "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)", "mm:ss", "[h]:mm:ss", "mm:ss.0",
      "##0.0E+0", "@"};
  // Ids 23 to 36 have no entry here and return an empty string, as do negative ids and ids of 50
  // or more; e.g. 46 gives "[h]:mm:ss".
  if (id >= 0 && id < static_cast<int>(std::size(kFormats))) return kFormats[id];
  return {};
}

bool IsDateFormatPicture(std::string_view p) {
  // Quoted texts, escaped characters and bracketed colours or conditions
  // carry no date parts; [h], [m] and [s] (elapsed time) do.
  for (size_t i = 0; i < p.size(); ++i) {
    char ch = p[i];
    // UTF-8 continuation and lead bytes are skipped so a letter inside a non-ASCII character can't
    // be read as a date code.
    if (static_cast<unsigned char>(ch) >= 0x80) continue;  // part of a non-ASCII character
    // A quoted text such as "\"d\"0" is jumped over whole; an unclosed quote makes the picture
    // count as not a date.
    if (ch == '"') {
      size_t e = p.find('"', i + 1);
      if (e == std::string_view::npos) return false;
      i = e;
      continue;
    }
    // Backslash escapes and the fill and padding markers "*" and "_" each consume the following
    // character, so "_)" or "\d" never counts.
    if (ch == '\\' || ch == '_' || ch == '*') {
      ++i;
      continue;
    }
    if (ch == '[') {
      size_t e = p.find(']', i + 1);
      if (e == std::string_view::npos) return false;
      std::string_view in = p.substr(i + 1, e - i - 1);
      // Brackets holding only h, m or s letters mark elapsed time and decide at once; "[Red]" or
      // "[>100]" is skipped.
      bool elapsed = !in.empty();
      for (char c : in) elapsed = elapsed && (c == 'h' || c == 'H' || c == 'm' || c == 'M' || c == 's' || c == 'S');
      if (elapsed) return true;
      i = e;
      continue;
    }
    // Only the first section counts: "0.00;[Red]d" is not a date because the scan stops before the
    // "d".
    if (ch == ';') break;  // the first section decides
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
  }
  return false;
}

bool IsDateFormat(const Book& book, int id) {
  // These ids are the built-in date and time entries of BuiltInNumFormat, from "m/d/yyyy" to
  // "m/d/yyyy h:mm" and from "mm:ss" to "mm:ss.0".
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  // Identifiers of the East Asian built-in date formats.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return true;
  // Any other id is a date only if it is a custom format whose picture passes IsDateFormatPicture;
  // unknown ids are not dates.
  auto it = book.customNumFormats.find(id);
  if (it == book.customNumFormats.end()) return false;
  return IsDateFormatPicture(it->second);
}

namespace {
using civil_date::DaysFromCivil;
void CivilFromDays(long long z, int& y, int& m, int& d) {
  const civil_date::Civil c = civil_date::CivilFromDays(z);
  y = static_cast<int>(c.year);
  m = c.month;
  d = c.day;
}
// Counting from 30 December 1899 makes 1 March 1900 serial 61, matching the 1900 system once its
// counted 29 February is taken into account.
constexpr long long kEpoch1900 = DaysFromCivil(1899, 12, 30);
constexpr long long kEpoch1904 = DaysFromCivil(1904, 1, 1);
}  // namespace

double DatePack(bool date1904, int y, int mo, int d, int h, int mi, int s, int ms) {
  long long days = DaysFromCivil(y, mo, d);
  double serial;
  if (date1904) {
    serial = static_cast<double>(days - kEpoch1904);
  } else {
    // For 28 February 1900 the day difference is 60, and the adjustment below makes it 59; 1 March
    // 1900 stays 61.
    serial = static_cast<double>(days - kEpoch1900);
    // Serial 60 is the 29 February 1900 that the 1900 system counts.
    if (serial < 61) serial -= 1;
  }
  // The time of day is added as a fraction of 86400 seconds: 12:00:00 adds 0.5.
  return serial + (h * 3600.0 + mi * 60.0 + s + ms / 1000.0) / 86400.0;
}

bool DateUnpack(bool date1904, double v, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms) {
  // Non-finite, negative and serials above 2958466 are refused with the outputs left unchanged.
  if (!std::isfinite(v) || v < 0 || v > 2958466) return false;
  long long whole = static_cast<long long>(std::floor(v));
  // The fraction is rounded to whole milliseconds, which can reach a full day.
  long long msTotal = std::llround((v - static_cast<double>(whole)) * 86400000.0);
  // E.g. 0.9999999999 rounds to 86400000 ms and becomes midnight of the next day instead of hour
  // 24.
  if (msTotal >= 86400000) {
    ++whole;
    msTotal -= 86400000;
  }
  if (date1904) {
    CivilFromDays(kEpoch1904 + whole, y, mo, d);
  } else if (whole == 60) {
    y = 1900; mo = 2; d = 29;
  } else {
    // Serials below 60 are shifted one day forward to undo the extra day, so serial 1 is 1 January
    // 1900.
    CivilFromDays(kEpoch1900 + whole + (whole < 60 ? 1 : 0), y, mo, d);
    // Serial 0 in the 1900 system comes out as day 0 of January 1900 rather than a day of 1899.
    if (whole == 0) { y = 1900; mo = 1; d = 0; }
  }
  // Hours are not taken modulo 24 because the rollover above keeps msTotal below one day.
  h = static_cast<int>(msTotal / 3600000);
  mi = static_cast<int>(msTotal / 60000 % 60);
  s = static_cast<int>(msTotal / 1000 % 60);
  ms = static_cast<int>(msTotal % 1000);
  return true;
}

// ---- cell addresses and formula notation ---------------------------------

std::string ColumnName(int col) {
  std::string s;
  int n = col;
  // Columns are 0-based and named in bijective base 26: 0 is "A", 25 is "Z", 26 is "AA".
  s.insert(s.begin(), static_cast<char>('A' + n % 26));
  // Subtracting 1 after each division removes the missing zero digit: for 701, 25 gives "Z", then
  // 701 / 26 − 1 = 25 gives another "Z", making "ZZ".
  while (n / 26 > 0) {
    n = n / 26 - 1;
    s.insert(s.begin(), static_cast<char>('A' + n % 26));
  }
  return s;
}

bool ParseA1(std::string_view a, int& row, int& col, bool& rowRel, bool& colRel) {
  size_t i = 0;
  colRel = rowRel = true;
  // A leading "$" makes the column absolute; both parts default to relative.
  if (i < a.size() && a[i] == '$') { colRel = false; ++i; }
  long c = 0;
  size_t letters = 0;
  // At most four letters are read so a fifth is never consumed; four letters are then rejected
  // below, limiting columns to three letters.
  while (i < a.size() && std::isalpha(static_cast<unsigned char>(a[i])) && letters < 4) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(a[i])) - 'A' + 1);
    ++i;
    ++letters;
  }
  if (letters == 0 || letters > 3) return false;
  if (i < a.size() && a[i] == '$') { rowRel = false; ++i; }
  long r = 0;
  size_t digits = 0;
  while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i])) && digits < 8) {
    r = r * 10 + (a[i] - '0');
    ++i;
    ++digits;
  }
  // The whole text must be consumed, the row must be 1 or more and both must be in range; "$B$3"
  // gives row 2, column 1, both absolute.
  if (digits == 0 || i != a.size() || r < 1 || r > kMaxRow + 1 || c > kMaxCol + 1) return false;
  row = static_cast<int>(r - 1);
  col = static_cast<int>(c - 1);
  return true;
}

namespace {
// Bytes of 0x80 and above count as name characters so non-ASCII names stay one word.
bool IsNameChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
}

// Calls `f` on every token of a formula outside string literals that is a
// name-like word (letters, digits, "$", "_", "."), letting it rewrite it.
template <typename F> std::string MapWords(std::string_view s, F f) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    // String literals are copied unchanged; a doubled quote inside one is an escaped quote and
    // does not end it.
    if (ch == '"') {
      size_t e = i + 1;
      while (e < s.size()) {
        if (s[e] == '"' && (e + 1 >= s.size() || s[e + 1] != '"')) break;
        e += s[e] == '"' ? 2 : 1;
      }
      size_t end = e < s.size() ? e + 1 : s.size();
      out.append(s.substr(i, end - i));
      i = end;
    } else if (IsNameChar(ch) || ch == '$' || ch == '[' ) {
      size_t e = i;
      while (e < s.size() && (IsNameChar(s[e]) || s[e] == '$' || s[e] == '[' || s[e] == ']' ||
                              ((s[e] == '-') && e > i && s[e - 1] == '['))) {
        if (s[e] == '[' ) {
          size_t close = s.find(']', e);
          if (close == std::string_view::npos) break;
          e = close + 1;
          continue;
        }
        ++e;
      }
      if (e == i) e = i + 1;
      std::string_view word = s.substr(i, e - i);
      // Words before "(" are function names and words before "!" are sheet names, so neither is
      // passed to the rewriter.
      bool call = e < s.size() && s[e] == '(';
      bool sheetRef = e < s.size() && s[e] == '!';
      // In "SUM(A1,Sheet2!B2)" only "A1" and "B2" are offered to f.
      out += (call || sheetRef) ? std::string(word) : f(word);
      i = e;
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}
}  // namespace

std::string FormulaToR1C1(std::string_view a1, int row, int col) {
  return MapWords(a1, [&](std::string_view w) -> std::string {
    int r, c;
    bool rr, cr;
    if (!ParseA1(w, r, c, rr, cr)) return std::string(w);
    std::string s = "R";
    // Absolute parts get a 1-based number; relative ones an offset from the formula's cell,
    // omitted when zero: at row 2, column 2 "A1" becomes "R[-2]C[-2]" and "$A$1" becomes "R1C1".
    if (!rr) s += std::to_string(r + 1);
    else if (r != row) s += "[" + std::to_string(r - row) + "]";
    s += "C";
    if (!cr) s += std::to_string(c + 1);
    else if (c != col) s += "[" + std::to_string(c - col) + "]";
    return s;
  });
}

std::string FormulaFromR1C1(std::string_view r1c1, int row, int col) {
  return MapWords(r1c1, [&](std::string_view w) -> std::string {
    // R, R5, R[-1] followed by C, C3, C[2].
    size_t i = 0;
    // Parses one part: a bare letter means the current row or column, "[n]" an offset from it, and
    // digits an absolute 1-based index.
    auto part = [&](char letter, int base, int& value, bool& rel) -> bool {
      if (i >= w.size() || std::toupper(static_cast<unsigned char>(w[i])) != letter) return false;
      ++i;
      rel = true;
      value = base;
      if (i < w.size() && w[i] == '[') {
        size_t close = w.find(']', i);
        if (close == std::string_view::npos) return false;
        std::string n(w.substr(i + 1, close - i - 1));
        char* end = nullptr;
        long v = std::strtol(n.c_str(), &end, 10);
        // An empty or non-numeric offset such as "R[x]" makes the word unparsable, so it is left
        // unchanged.
        if (n.empty() || *end) return false;
        value = base + static_cast<int>(v);
        i = close + 1;
      } else if (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) {
        // Digits stop once the value reaches 10000000, keeping the int conversion in range; the
        // range check below then rejects it.
        long v = 0;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && v < 10000000) v = v * 10 + (w[i++] - '0');
        value = static_cast<int>(v) - 1;
        rel = false;
      }
      return true;
    };
    int r, c;
    bool rr, cr;
    if (!part('R', row, r, rr) || !part('C', col, c, cr) || i != w.size()) return std::string(w);
    // A reference that lands before row 1 or column A, or past the limits, becomes "#REF!".
    if (r < 0 || c < 0 || r > kMaxRow || c > kMaxCol) return "#REF!";
    // At row 4, column 2, "R[-1]C" gives "C4" and "R1C1" gives "$A$1"; words such as "Rate" fail
    // to parse and stay unchanged.
    return (cr ? "" : "$") + ColumnName(c) + (rr ? "" : "$") + std::to_string(r + 1);
  });
}

// ---- loading and saving ---------------------------------------------------

namespace {
mode_t CurrentUmask() {
  // The umask can only be read by setting it, so it is set to 0 and then restored.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // Reading stops at end of file or an error; only an error makes the read fail, leaving partial
  // data in out.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
}  // namespace

bool LoadBytes(Book& book, const char* data, size_t size, int sheetIndex, int firstRow, int lastRow, int mode) {
  LoadOptions opt;
  opt.sheetIndex = sheetIndex;
  opt.firstRow = firstRow;
  opt.lastRow = lastRow;
  opt.mode = mode;
  static const unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The format is chosen from the first bytes against a fixed eight-byte signature for ole and the
  // "PK" header for zip.
  bool ole = size >= 8 && std::equal(kOle, kOle + 8, reinterpret_cast<const unsigned char*>(data));
  bool zip = size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4;
  if (!data || (!ole && !zip)) return book.Fail("not an Excel file");
  // The book's xml flag fixes the format it accepts, so bytes of the other kind are refused rather
  // than converted.
  if (book.xml && !zip) return book.Fail("not an xlsx file: this workbook is in the xls format");
  if (!book.xml && !ole) return book.Fail("not an xls file: this workbook is in the xlsx format");
  // Load into a fresh model; the book keeps its old content when loading fails.
  Book fresh;
  fresh.xml = book.xml;
  // Reset gives the fresh book its default font and format before the reader adds to them.
  fresh.Reset();
  bool ok = book.xml ? ReadXlsx(fresh, data, size, opt) : ReadXls(fresh, data, size, opt);
  // On failure the reader's error is reported and the caller's book keeps all of its earlier
  // content.
  if (!ok) return book.Fail(fresh.error);
  // Move the loaded content over, keeping the book's handle.
  book.sheets = std::move(fresh.sheets);
  book.formats = std::move(fresh.formats);
  book.fonts = std::move(fresh.fonts);
  book.richStrings = std::move(fresh.richStrings);
  book.customNumFormats = std::move(fresh.customNumFormats);
  book.pictures = std::move(fresh.pictures);
  book.names = std::move(fresh.names);
  book.unkept = std::move(fresh.unkept);
  book.palette = std::move(fresh.palette);
  book.rawDrawingGroup = std::move(fresh.rawDrawingGroup);
  book.xlsx = std::move(fresh.xlsx);
  book.xlsGlobalsHead = std::move(fresh.xlsGlobalsHead);
  book.xlsGlobalsTail = std::move(fresh.xlsGlobalsTail);
  book.xlsNames = std::move(fresh.xlsNames);
  book.xlsExternSheets = std::move(fresh.xlsExternSheets);
  book.xlsLoadedSheets = std::move(fresh.xlsLoadedSheets);
  book.xlsOle = std::move(fresh.xlsOle);
  book.date1904 = fresh.date1904;
  book.calcMode = fresh.calcMode;
  book.activeSheet = fresh.activeSheet;
  book.biffVersion = fresh.biffVersion;
  // The moved objects still point at the temporary book, so every back pointer is reset to the
  // caller's book.
  for (auto& s : book.sheets) s->book = &book;
  for (auto& f : book.formats) f->book = &book;
  for (auto& f : book.fonts) f->book = &book;
  for (auto& r : book.richStrings) r->book = &book;
  return book.Ok();
}

bool ReadPathBytes(const char* ansiPath, std::string& out, std::string& error) {
  regular_file::Result r = regular_file::Read(NativePath(ansiPath), kMaxFileBytes, out);
  if (r == regular_file::Result::kOk) return true;
  error = regular_file::Message(r);
  // The limit is shown in megabytes by shifting the byte count right by 20.
  if (r == regular_file::Result::kTooLarge) error += ": more than " + std::to_string(kMaxFileBytes >> 20) + " MB";
  return false;
}

bool LoadFile(Book& book, const char* ansiPath, int sheetIndex, int firstRow, int lastRow, int mode) {
  // A null or empty path fails before any file access.
  if (!ansiPath || !*ansiPath) return book.Fail("file not found");
  std::string bytes, error;
  if (!ReadPathBytes(ansiPath, bytes, error)) return book.Fail(error);
  return LoadBytes(book, bytes.data(), bytes.size(), sheetIndex, firstRow, lastRow, mode);
}

std::string UnwritableContent(const Book& b) {
  // A set removes duplicate reasons, such as "pictures" raised by several sheets, and keeps the
  // list sorted.
  std::set<std::string> lost;
  lost.insert(b.unkept.begin(), b.unkept.end());
  // The xls writer keeps no pictures at all, whether at book or sheet level.
  if (!b.xml && !b.pictures.empty()) lost.insert("pictures");
  for (auto& s : b.sheets) {
    lost.insert(s->unkept.begin(), s->unkept.end());
    if (!b.xml && !s->pictures.empty()) lost.insert("pictures");
    if (b.xml && !s->pictures.empty())
      for (auto& r : s->xlsxRels)
        if (r.type.ends_with("/drawing")) lost.insert("pictures added to a sheet with a drawing of its own");
    if (!s->rawDrawing.empty()) {
      if (b.xml) lost.insert("pictures");
      if (s->rawDrawingMoved) lost.insert("pictures of a sheet whose rows or columns moved");
      if (s->comments != s->rawComments) lost.insert("changed comments of a sheet with pictures");
    } else if (!b.rawDrawingGroup.empty() && !s->comments.empty()) {
      lost.insert("new comments in a workbook with pictures");
    }
    if (s->xlsxNotesKept) {
      if (s->comments != s->rawComments) lost.insert("changed comments of a sheet whose comments have formatting or form controls");
      if (s->rawDrawingMoved) lost.insert("comments and form controls of a sheet whose rows or columns moved");
    }
    if (s->rawDrawingMoved && b.xml) {
      // Kept parts that point at cells would point at other ones.
      for (auto& r : s->xlsxRels)
        if (r.type.ends_with("/drawing")) lost.insert("pictures of a sheet whose rows or columns moved");
      for (auto& [place, xml] : s->xlsxKept)
        for (auto [tag, what] : {std::pair{"conditionalFormatting", "conditional formats"}, std::pair{"tablePart", "tables"},
                                 std::pair{"oleObject", "embedded objects"}, std::pair{"control", "form controls"},
                                 std::pair{"protectedRange", "protected ranges"}})
          if (place >= 0 && xml.find(tag) != std::string::npos)
            lost.insert(std::string(what) + " of a sheet whose rows or columns moved");
    }
    if (s->rawDrawingMoved && !b.xml)
      for (int id : s->xlsRawIds) {
        // Record ids of kept raw xls records are grouped into the category each message names, so
        // moved rows or columns would leave them pointing at other cells.
        if (id == 0x01B0 || id == 0x01B1 || id == 0x0879 || id == 0x087A || id == 0x087B)
          lost.insert("conditional formats of a sheet whose rows or columns moved");
        else if (id == 0x01B2 || id == 0x01BE) lost.insert("data validations of a sheet whose rows or columns moved");
        else if (id == 0x009D || id == 0x009E) lost.insert("filters of a sheet whose rows or columns moved");
        else if (id == 0x01B8) lost.insert("hyperlinks of a sheet whose rows or columns moved");
      }
    // The checks from here on apply whether or not rows or columns moved.
    if (!s->ignoredErrors.empty()) lost.insert("ignored errors");
    if (!b.xml && s->autoFilter && s->autoFilter->sortColumn >= 0) lost.insert("sort orders of filters");
    if (s->autoFilter && !s->autoFilter->hasRef && !s->autoFilter->columns.empty()) lost.insert("filters without a range");
    if (!b.xml && (s->splitRow || s->splitCol)) lost.insert("split panes");
    if (!s->password.empty() || s->enhancedProtection != -1) lost.insert("sheet protection settings");
  }
  std::string list;
  // An empty result means the writer can keep everything.
  for (auto& item : lost) list += (list.empty() ? "" : ", ") + item;
  return list;
}

bool SaveBytes(Book& book, std::string& out) {
  out.clear();
  // The check runs before writing so nothing is produced when content would be lost.
  std::string lost = UnwritableContent(book);
  if (!lost.empty())
    return book.Fail("can't save: the workbook holds " + lost + ", which the " + (book.xml ? "xlsx" : "xls") +
                     " writer can't keep; nothing was written");
  bool ok = book.xml ? WriteXlsx(book, out) : WriteXls(book, out);
  // On success the book's error state is cleared through Ok; a writer failure is returned as is.
  return ok ? book.Ok() : false;
}

namespace {
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; partial writes loop until all bytes are out.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as failure so the loop can't spin forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Copies `from` to `to` through a temporary file in the same folder.
bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::string bytes;
  if (!ReadWholeFile(from, bytes)) return false;
  // mkstemp replaces "XXXXXX" with a unique suffix, so the temporary file sits next to the target
  // and can be renamed over it.
  std::string tmp = to + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // Permission bits are set before the data is written, and fsync makes the data durable before
  // the rename exposes it.
  bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // The descriptor is always closed, and a failed close also fails the copy.
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the target is left as it was.
  if (ok && ::rename(tmp.c_str(), to.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}
}  // namespace

// Saving never touches the old file until the new one is complete on disk:
// the bytes go to a temporary file in the same folder, the old file is kept
// as "<name>.bak", and a rename puts the new one in its place.
bool SaveFile(Book& book, const char* ansiPath) {
  if (!ansiPath || !*ansiPath) return book.Fail("can't open file for writing: no file name");
  std::string bytes;
  if (!SaveBytes(book, bytes)) return false;
  std::string path = NativePath(ansiPath);
  // The folder is the part before the last "/", or "." when there is none.
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  // A path such as "/a.xlsx" yields an empty prefix, which means the root folder.
  if (folder.empty()) folder = "/";
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  // A directory or device at the path is refused instead of being replaced by the rename.
  if (exists && !S_ISREG(old.st_mode)) return book.Fail("can't open file for writing: not a regular file");
  // A file or folder marked read-only stays as it is, even for a user whose
  // rights would let a rename replace it.
  if (exists && ((old.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
    return book.Fail("can't open file for writing: the file is read-only");
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return book.Fail(Errno("can't open file for writing"));
  if ((dir.st_mode & 0222) == 0 || ::access(folder.c_str(), W_OK) != 0)
    return book.Fail("can't open file for writing: the folder is read-only");
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return book.Fail(Errno("can't open file for writing"));
  // An existing file's permissions carry over; a new file gets 0666 less the umask, e.g. 0644
  // under umask 022.
  mode_t mode = exists ? old.st_mode : 0666 & ~CurrentUmask();
  bool ok = ::fchmod(fd, mode & 07777) == 0;
  ok = ok && WriteAll(fd, bytes);
  std::string failure = ok ? "" : Errno("can't write file");
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    failure = Errno("can't write file");
  }
  // close is attempted even after an earlier failure; its own failure matters only if everything
  // before succeeded.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = Errno("can't write file");
  }
  // The backup is made only after the new bytes are safely on disk, and only if there is an old
  // file.
  if (ok && exists) {
    std::string bak = path + ".bak";
    // A hard link keeps the old file as it is; where links are not possible,
    // a copy does.
    std::string link = bak + ".XXXXXX";
    // mkstemp only reserves a unique name; the file is removed at once so link can create that
    // name as a second link to the old file.
    int lfd = ::mkstemp(link.data());
    bool kept = false;
    if (lfd >= 0) {
      ::close(lfd);
      ::unlink(link.c_str());
      // Renaming the link over "<name>.bak" replaces any earlier backup in one step.
      kept = ::link(path.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), bak.c_str()) == 0;
      if (!kept) ::unlink(link.c_str());
    }
    // If linking fails, for example on a file system without hard links, the old file is copied
    // with its mode.
    if (!kept) kept = CopyFile(path, bak, old.st_mode);
    if (!kept) {
      ok = false;
      failure = Errno("can't keep the previous file as " + bak);
    }
  }
  // Without a backup the old file is left in place and the temporary file is removed, so a failed
  // save changes nothing at the path.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = Errno("can't replace the file");
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return book.Fail(failure);
  }
  // Syncing the folder makes the rename itself durable; failure here is ignored because the new
  // file is already in place.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return book.Ok();
}

}  // namespace xl
