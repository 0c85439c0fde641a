#include "catalog/csv_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sqlite/sqlite_policy.h"

namespace {

constexpr uint32_t kMissing = UINT32_MAX;  // a row shorter than the header

struct Field {
  uint32_t offset = 0;
  uint32_t length = kMissing;
};

// All field texts live in one arena; a row is nCols Fields.
struct CsvData {
  std::string arena;
  std::vector<std::string> columnNames;
  std::vector<Field> fields;  // rowCount * columnCount
  size_t columnCount = 0;
  size_t rowCount = 0;

  std::string_view Text(size_t row, size_t col) const {
    const Field& f = fields[row * columnCount + col];
    return f.length == kMissing ? std::string_view() : std::string_view(arena.data() + f.offset, f.length);
  }
  bool Missing(size_t row, size_t col) const { return fields[row * columnCount + col].length == kMissing; }
};

// Splits CSV text into records of fields. Quoted fields may hold commas,
// line breaks and doubled quotes; a record ends at LF or CR LF. Field texts
// are appended to an arena and handed out as offset and length.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  void ReadRecord(std::string& arena, std::vector<Field>& out) {
    out.clear();
    for (;;) {
      Field f;
      f.offset = static_cast<uint32_t>(arena.size());
      bool endOfRecord = ReadField(arena);
      f.length = static_cast<uint32_t>(arena.size() - f.offset);
      out.push_back(f);
      if (endOfRecord) return;
    }
  }

 private:
  // Returns true when the field ended its record (line end or end of text).
  bool ReadField(std::string& field) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {  // unterminated: take the rest
          field.append(text_.substr(pos_));
          pos_ = text_.size();
          return true;
        }
        field.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      // Text after the closing quote belongs to the field up to its end.
    }
    size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ',' || c == '\n') break;
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') break;
      ++pos_;
    }
    field.append(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size()) return true;
    if (text_[pos_] == ',') {
      ++pos_;
      return false;
    }
    pos_ += text_[pos_] == '\r' ? 2 : 1;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

struct CsvTable {
  sqlite3_vtab base{};
  CsvData data;
  // Until a statement first reads the table its text waits here (data=) or
  // in its source (source=); the header alone is parsed at creation.
  bool loaded = false;
  bool header = false;
  std::string pendingText;
  const CsvSource* source = nullptr;
  // Per column: cell text -> rows holding it (ascending), built once.
  std::vector<std::unique_ptr<std::unordered_map<std::string_view, std::vector<uint32_t>>>> textIndex;
  // Per column: rows whose cell reads as a number, sorted by value.
  std::vector<std::unique_ptr<std::vector<std::pair<double, uint32_t>>>> numberIndex;
  // The arena with ASCII letters in lower case, for LIKE lookups.
  std::unique_ptr<std::string> foldedArena;
};

constexpr int kLikeFlag = 0x10000;

struct CsvCursor {
  sqlite3_vtab_cursor base{};
  const std::vector<uint32_t>* rows = nullptr;  // null: every row
  std::vector<uint32_t> ownRows;
  size_t position = 0;
  size_t end = 0;
};

// The dequoted value of a module argument: 'x', "x", `x`, [x] or bare.
std::string Dequote(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() >= 2) {
    char open = v.front();
    char close = open == '[' ? ']' : open;
    if ((open == '\'' || open == '"' || open == '`' || open == '[') && v.back() == close) {
      std::string_view inner = v.substr(1, v.size() - 2);
      if (open == '[') return std::string(inner);
      std::string out;
      out.reserve(inner.size());
      // Copies runs between quote characters; a doubled quote stands for one.
      size_t pos = 0;
      while (pos < inner.size()) {
        size_t q = inner.find(open, pos);
        if (q == std::string_view::npos) {
          out.append(inner.substr(pos));
          break;
        }
        out.append(inner.substr(pos, q - pos + 1));
        pos = q + 1;
        if (pos < inner.size() && inner[pos] == open) ++pos;
      }
      return out;
    }
  }
  return std::string(v);
}

// Splits "key = value"; false when there is no '='.
bool SplitParameter(const char* arg, std::string& key, std::string& value) {
  std::string_view a(arg);
  size_t eq = a.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view k = a.substr(0, eq);
  while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
  while (!k.empty() && (k.front() == ' ' || k.front() == '\t')) k.remove_prefix(1);
  key.assign(k);
  value = Dequote(a.substr(eq + 1));
  return true;
}

int ParseBoolean(const std::string& v) {
  std::string s;
  for (char c : v) s.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (s == "1" || s == "true" || s == "yes" || s == "on") return 1;
  if (s == "0" || s == "false" || s == "no" || s == "off") return 0;
  return -1;
}

void SetError(char** err, const std::string& message) {
  if (err) *err = sqlite3_mprintf("%s", message.c_str());
}

// The column names from the first record of the text.
std::vector<std::string> ReadColumnNames(std::string_view text, bool header) {
  CsvReader reader(text);
  std::string arena;
  std::vector<Field> record;
  reader.ReadRecord(arena, record);
  std::vector<std::string> names;
  for (size_t c = 0; c < record.size(); ++c)
    names.push_back(header ? arena.substr(record[c].offset, record[c].length) : "c" + std::to_string(c));
  return names;
}

// Parses the whole text into table rows.
void LoadRows(CsvData& d, std::string_view text, bool header) {
  CsvReader reader(text);
  std::vector<Field> record;
  d.columnNames.clear();
  d.arena.reserve(text.size());
  reader.ReadRecord(d.arena, record);
  // The first record fixes the column count, as it does without a header.
  d.columnCount = record.size();
  for (size_t c = 0; c < record.size(); ++c)
    d.columnNames.push_back(header ? d.arena.substr(record[c].offset, record[c].length) : "c" + std::to_string(c));
  if (header) d.arena.clear();
  auto commit = [&d](std::vector<Field>& fields) {
    fields.resize(d.columnCount);  // short: missing fields; long: extra ones dropped
    d.fields.insert(d.fields.end(), fields.begin(), fields.end());
    ++d.rowCount;
  };
  if (!header) commit(record);
  while (!reader.AtEnd()) {
    reader.ReadRecord(d.arena, record);
    commit(record);
  }
}

std::unordered_map<std::string, CsvSource>& Sources() {
  static std::unordered_map<std::string, CsvSource> sources;
  return sources;
}

const CsvSource* FindSource(const std::string& name) {
  auto it = Sources().find(name);
  return it == Sources().end() ? nullptr : &it->second;
}

// Parses the table's rows the first time a statement reads it. The rows are
// those a parse at creation would have given: the same text, the same
// reader. Text too large for the arena leaves the table without rows.
void EnsureLoaded(CsvTable* t) {
  if (t->loaded) return;
  t->loaded = true;
  std::string text = t->source ? t->source->text() : std::move(t->pendingText);
  t->pendingText = std::string();
  if (text.size() >= kMissing) return;
  size_t declared = t->data.columnCount;
  LoadRows(t->data, text, t->header);
  if (t->data.columnCount != declared) {  // a source whose first line changed
    t->data = CsvData();
    t->data.columnCount = declared;
  }
}

int CreateTable(sqlite3* db, int argc, const char* const* argv, sqlite3_vtab** vtab, char** err) {
  std::string data;
  bool haveData = false;
  const CsvSource* source = nullptr;
  int header = 0;
  for (int i = 3; i < argc; ++i) {
    std::string key, value;
    if (!SplitParameter(argv[i], key, value)) {
      SetError(err, std::string("bad parameter: '") + argv[i] + "'");
      return SQLITE_ERROR;
    }
    if (key == "data") {
      if (haveData) {
        SetError(err, "more than one 'data' parameter");
        return SQLITE_ERROR;
      }
      data = std::move(value);
      haveData = true;
    } else if (key == "source") {
      source = FindSource(value);
      if (!source) {
        SetError(err, "no csv source named '" + value + "'");
        return SQLITE_ERROR;
      }
    } else if (key == "header") {
      header = ParseBoolean(value);
      if (header < 0) {
        SetError(err, "unrecognized argument to 'header': " + value);
        return SQLITE_ERROR;
      }
    } else {
      SetError(err, "bad parameter: '" + key + "'");
      return SQLITE_ERROR;
    }
  }
  if (!haveData && !source) {
    SetError(err, "data= is required");
    return SQLITE_ERROR;
  }
  if (haveData && source) {
    SetError(err, "both 'data' and 'source' given");
    return SQLITE_ERROR;
  }
  if (data.size() >= kMissing) {
    SetError(err, "csv data too large");
    return SQLITE_TOOBIG;
  }
  auto* table = new (std::nothrow) CsvTable();
  if (!table) return SQLITE_NOMEM;
  table->header = header == 1;
  table->source = source;
  table->data.columnNames = ReadColumnNames(source ? source->firstLine() : data, table->header);
  table->data.columnCount = table->data.columnNames.size();
  table->pendingText = std::move(data);
  std::string schema = "CREATE TABLE x(";
  for (size_t c = 0; c < table->data.columnNames.size(); ++c) {
    if (c) schema += ",";
    schema += sqlite_policy::QuoteIdentifier(table->data.columnNames[c]) + " TEXT";
  }
  schema += ")";
  int rc = sqlite3_declare_vtab(db, schema.c_str());
  if (rc != SQLITE_OK) {
    SetError(err, sqlite3_errmsg(db));
    delete table;
    return rc;
  }
  table->textIndex.resize(table->data.columnCount);
  table->numberIndex.resize(table->data.columnCount);
  *vtab = &table->base;
  return SQLITE_OK;
}

// SQLite is C: nothing may be thrown back into it.
int CsvCreate(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** vtab, char** err) {
  try {
    return CreateTable(db, argc, argv, vtab, err);
  } catch (...) {
    return SQLITE_NOMEM;
  }
}

int CsvDisconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<CsvTable*>(vtab);
  return SQLITE_OK;
}

// idxNum 0: full scan; c+1: equality on column c; kLikeFlag | c+1: LIKE on
// column c. argv[0] holds the value or the pattern.
int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* table = reinterpret_cast<CsvTable*>(vtab);
  // The plan depends on the row count: the first statement that reads the
  // table parses it.
  EnsureLoaded(table);
  double rows = static_cast<double>(table->data.rowCount) + 1;
  info->idxNum = 0;
  info->estimatedCost = rows;
  info->estimatedRows = static_cast<sqlite3_int64>(rows);
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
    // The index holds exact bytes: only a binary comparison may use it.
    const char* collation = sqlite3_vtab_collation(info, i);
    if (collation && sqlite3_stricmp(collation, "BINARY") != 0) continue;
    info->idxNum = c.iColumn + 1;
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 0;  // SQLite checks each row again
    info->estimatedCost = 10;
    info->estimatedRows = 10;
    return SQLITE_OK;
  }
  // A LIKE narrows the rows to those holding its longest literal run.
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_LIKE || c.iColumn < 0) continue;
    info->idxNum = kLikeFlag | (c.iColumn + 1);
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 0;
    info->estimatedCost = rows / 2;
    info->estimatedRows = static_cast<sqlite3_int64>(rows / 10) + 1;
    break;
  }
  return SQLITE_OK;
}

int CsvBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  try {
    return BestIndex(vtab, info);
  } catch (...) {
    return SQLITE_NOMEM;
  }
}

int CsvOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* c = new (std::nothrow) CsvCursor();
  if (!c) return SQLITE_NOMEM;
  *cursor = &c->base;
  return SQLITE_OK;
}

int CsvClose(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<CsvCursor*>(cursor);
  return SQLITE_OK;
}

const std::unordered_map<std::string_view, std::vector<uint32_t>>& TextIndex(CsvTable* t, size_t col) {
  auto& slot = t->textIndex[col];
  if (!slot) {
    slot = std::make_unique<std::unordered_map<std::string_view, std::vector<uint32_t>>>();
    slot->reserve(t->data.rowCount);
    for (size_t r = 0; r < t->data.rowCount; ++r)
      if (!t->data.Missing(r, col)) (*slot)[t->data.Text(r, col)].push_back(static_cast<uint32_t>(r));
  }
  return *slot;
}

// A cell that SQLite would turn into a number under numeric affinity.
bool ReadNumber(std::string_view text, double& value) {
  while (!text.empty() && std::strchr(" \t\n\r\f\v", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\n\r\f\v", text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 400) return false;
  std::string s(text);
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && s.find_first_of("xXnN") == std::string::npos;
}

const std::vector<std::pair<double, uint32_t>>& NumberIndex(CsvTable* t, size_t col) {
  auto& slot = t->numberIndex[col];
  if (!slot) {
    slot = std::make_unique<std::vector<std::pair<double, uint32_t>>>();
    for (size_t r = 0; r < t->data.rowCount; ++r) {
      double v;
      if (!t->data.Missing(r, col) && ReadNumber(t->data.Text(r, col), v))
        slot->emplace_back(v, static_cast<uint32_t>(r));
    }
    std::stable_sort(slot->begin(), slot->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return *slot;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The longest run of the pattern without wildcards, in lower case. Every
// text that LIKE matches holds it (LIKE folds ASCII letters only, and the
// two-argument form that reaches a virtual table has no escape character).
std::string LikeLiteral(std::string_view pattern) {
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i == pattern.size() || pattern[i] == '%' || pattern[i] == '_') {
      if (i - start > best.size()) best = pattern.substr(start, i - start);
      start = i + 1;
    }
  }
  std::string out(best);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

void FilterLike(CsvCursor* c, CsvTable* t, size_t col, sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_NULL) {  // LIKE NULL is never true
    c->end = 0;
    return;
  }
  if (sqlite3_value_type(v) == SQLITE_BLOB) return;
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  std::string needle = LikeLiteral(std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v))));
  if (needle.empty()) return;  // every row may match
  if (!t->foldedArena) {
    t->foldedArena = std::make_unique<std::string>(t->data.arena);
    for (char& ch : *t->foldedArena) ch = FoldAscii(ch);
  }
  const std::string& folded = *t->foldedArena;
  for (size_t r = 0; r < t->data.rowCount; ++r) {
    const Field& f = t->data.fields[r * t->data.columnCount + col];
    if (f.length == kMissing || f.length < needle.size()) continue;
    if (std::string_view(folded.data() + f.offset, f.length).find(needle) != std::string_view::npos)
      c->ownRows.push_back(static_cast<uint32_t>(r));
  }
  c->rows = &c->ownRows;
  c->end = c->ownRows.size();
}

int Filter(sqlite3_vtab_cursor* cursor, int idxNum, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<CsvCursor*>(cursor);
  auto* t = reinterpret_cast<CsvTable*>(cursor->pVtab);
  EnsureLoaded(t);
  c->position = 0;
  c->rows = nullptr;
  c->ownRows.clear();
  c->end = t->data.rowCount;
  if (idxNum <= 0 || argc < 1) return SQLITE_OK;
  if (idxNum & kLikeFlag) {
    FilterLike(c, t, static_cast<size_t>((idxNum & ~kLikeFlag) - 1), argv[0]);
    return SQLITE_OK;
  }
  size_t col = static_cast<size_t>(idxNum - 1);
  sqlite3_value* v = argv[0];
  int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) {  // = NULL is never true
    c->end = 0;
    return SQLITE_OK;
  }
  if (type == SQLITE_BLOB) return SQLITE_OK;  // rare: let SQLite scan
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  std::string_view key(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v)));
  const auto& index = TextIndex(t, col);
  auto it = index.find(key);
  static const std::vector<uint32_t> none;
  const std::vector<uint32_t>& exact = it == index.end() ? none : it->second;
  if (type == SQLITE_TEXT) {
    c->rows = &exact;
  } else {
    // A number may meet a numeric-affinity operand elsewhere in the query,
    // where 110 also equals the cell 110.0: add every cell of equal value.
    double number = sqlite3_value_double(v);
    const auto& numbers = NumberIndex(t, col);
    auto range = std::equal_range(numbers.begin(), numbers.end(), std::make_pair(number, 0u),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    c->ownRows = exact;
    for (auto p = range.first; p != range.second; ++p) c->ownRows.push_back(p->second);
    std::sort(c->ownRows.begin(), c->ownRows.end());
    c->ownRows.erase(std::unique(c->ownRows.begin(), c->ownRows.end()), c->ownRows.end());
    c->rows = &c->ownRows;
  }
  c->end = c->rows->size();
  return SQLITE_OK;
}

int CsvFilter(sqlite3_vtab_cursor* cursor, int idxNum, const char*, int argc, sqlite3_value** argv) {
  try {
    return Filter(cursor, idxNum, argc, argv);
  } catch (...) {
    return SQLITE_NOMEM;
  }
}

int CsvNext(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<CsvCursor*>(cursor)->position;
  return SQLITE_OK;
}

int CsvEof(sqlite3_vtab_cursor* cursor) {
  auto* c = reinterpret_cast<CsvCursor*>(cursor);
  return c->position >= c->end;
}

size_t CurrentRow(const CsvCursor* c) { return c->rows ? (*c->rows)[c->position] : c->position; }

int CsvColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int col) {
  auto* c = reinterpret_cast<CsvCursor*>(cursor);
  auto* t = reinterpret_cast<CsvTable*>(cursor->pVtab);
  size_t row = CurrentRow(c);
  if (col < 0 || static_cast<size_t>(col) >= t->data.columnCount || t->data.Missing(row, static_cast<size_t>(col))) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  std::string_view text = t->data.Text(row, static_cast<size_t>(col));
  // The rows live as long as the table, which outlives every cursor.
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  return SQLITE_OK;
}

int CsvRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(CurrentRow(reinterpret_cast<CsvCursor*>(cursor))) + 1;
  return SQLITE_OK;
}

sqlite3_module MakeModule() {
  sqlite3_module m{};
  m.iVersion = 0;
  m.xCreate = CsvCreate;
  m.xConnect = CsvCreate;
  m.xBestIndex = CsvBestIndex;
  m.xDisconnect = CsvDisconnect;
  m.xDestroy = CsvDisconnect;
  m.xOpen = CsvOpen;
  m.xClose = CsvClose;
  m.xFilter = CsvFilter;
  m.xNext = CsvNext;
  m.xEof = CsvEof;
  m.xColumn = CsvColumn;
  m.xRowid = CsvRowid;
  return m;
}

const sqlite3_module kCsvModule = MakeModule();

}  // namespace

int RegisterCsvModule(sqlite3* db) { return sqlite3_create_module(db, "csv", &kCsvModule, nullptr); }

void RegisterCsvSource(const std::string& name, CsvSource source) { Sources()[name] = source; }
