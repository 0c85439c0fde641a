// "ADODB.RecordSet": a static cursor over the rows of one query on a
// connection's data source, with Find, Filter, Sort, paging and its Fields
// collection, changing the records of one table (AddNew, Update, Delete).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/civil_date.h"
#include "platform/sqlite/sqlite_policy.h"
#include "platform/com/ado_components.h"
#include "platform/com/ado_data.h"
#include "platform/win32/module.h"

namespace ado {

using sqlite_policy::QuoteIdentifier;

namespace {

// Shown when an operation needs an open record set; FieldObject, FieldsObject and Recordset hand
// it to COM as is, being UTF-16 already.
const char16_t kClosedText[] = u"对象关闭时，不允许操作。";
const char16_t kOpenText[] = u"对象打开时，不允许操作。";
// Kept as UTF-8 because Rowset reports errors through std::string; the COM side converts it with
// Utf8ToBstr. Every cursor method that needs a current record returns it when the view is empty,
// the cursor is at BOF or EOF, or the current record was just deleted.
const char kNoRecord[] = "BOF 或 EOF 中有一个是“真”，或者当前记录已被删除，所请求的操作要求一个当前的记录。";
// Stays UTF-16 and is converted to UTF-8 in WriteError, the one place that uses it.
const char16_t kReadOnly[] = u"不能更新。数据源是只读的。";
const char kNotUpdatable[] = "当前记录集不支持更新。这可能是提供程序或选定锁定类型的限制。";
// Returned when the values a record was read with no longer find a row, or a rowid no longer
// yields one.
const char kCannotLocate[] = "无法为更新定位行。一些值可能已在最后读取后已更改。";
// A sheet's rows are not deleted through the Excel provider.
const char kSheetDelete[] = "该 ISAM 不支持在链接表中删除数据。";
// SetValue refuses objects, and byte arrays for a workbook, with this text; FieldObject also
// starts from it, so a Value put with no argument reports it.
const char kMultipleStep[] = "多步 OLE DB 操作产生错误。如果可能，请检查每个 OLE DB 状态值。没有工作被完成。";
// Query refuses any statement SQLite does not call read-only, before it runs.
const char kQueriesOnly[] = "记录集只能用查询打开；记录由记录集的 AddNew、Update 和 Delete 修改。";
// Used for Close while changes are pending, and for a put on OriginalValue or UnderlyingValue.
const char16_t kNotInThisContext[] = u"在此上下文中不允许操作。";
const char16_t kNoConnection[] = u"连接无法用于执行此操作。在此上下文中它可能已被关闭或无效。";

// Only ASCII A–Z are folded; every byte of a multi-byte UTF-8 sequence is 0x80 or above and passes
// unchanged, so non-ASCII letters compare by their bytes.
int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Byte-wise comparison, case-insensitive over ASCII only. Example: "abc" against "ABD" reaches 'c'
// (99) and 'd' (100) and gives -1; "Ab" against "abc" matches over two bytes and the shorter one
// sorts first.
int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = FoldAscii(static_cast<unsigned char>(a[i])), y = FoldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// True only when the whole text is one number with optional blanks around it: " 12.5 " gives 12.5,
// while "12a" fails because strtod stops at 'a'. Only spaces are skipped, not tabs; empty or
// all-blank text fails.
bool ParseNumber(const std::string& text, double& out) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  const char* start = text.c_str() + b;
  char* end = nullptr;
  out = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

// 15 significant digits keep a double's usual decimal form: 0.1 prints as "0.1", not its 17-digit
// expansion, and 3.0 prints as "3".
std::string NumberText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

// The text LIKE matches against, that a number is compared with when it is set against text, and
// that ToXml writes. Dates fall to the default case and come out as their day serial, not as a
// calendar text.
std::string TextForm(const Value& v) {
  switch (v.kind) {
    case Value::kText: return v.text;
    case Value::kBool: return v.number != 0 ? "True" : "False";
    case Value::kNull: return "";
    default: return NumberText(v.number);
  }
}

// Days from 30 December 1899 of a proleptic Gregorian date.
double SerialDate(int y, int m, int d) {
  // Both ends go through the same day count, so the epoch itself gives 0 and the day after it
  // gives 1.
  return static_cast<double>(civil_date::DaysFromCivil(y, m, d) - civil_date::DaysFromCivil(1899, 12, 30));
}

// Glob of LIKE: * or % any run, ? or _ one character (a UTF-8 sequence).
bool Like(const char* s, const char* p) {
  // Each '*' or '%' first collapses a run of wildcards; a trailing one matches whatever is left;
  // otherwise the rest of the pattern is tried recursively at each later position of s. Example:
  // Like("Apple", "a*e") matches 'A' to 'a' by folding, then tries "pple", "ple", "le" and "e"
  // against "e", and the last succeeds.
  for (; *p; ++p) {
    if (*p == '*' || *p == '%') {
      while (p[1] == '*' || p[1] == '%') ++p;
      if (!p[1]) return true;
      for (const char* t = s; *t; ++t)
        if (Like(t, p + 1)) return true;
      return false;
    }
    // A literal, '?' or '_' needs one more character of s, so a subject that runs out first fails.
    if (!*s) return false;
    if (*p == '?' || *p == '_') {
      // The lead byte and every continuation byte (10xxxxxx) after it are skipped, so a Chinese
      // character counts as one '?' and not as three.
      ++s;
      while ((static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
      continue;
    }
    if (FoldAscii(static_cast<unsigned char>(*p)) != FoldAscii(static_cast<unsigned char>(*s))) return false;
    ++s;
  }
  // A match needs the subject fully consumed: "ab" against pattern "a" fails here.
  return !*s;
}

// -1, 0, 1; 2 when the two cannot be compared (a text that is no number
// against a number, or a Null).
int CompareValues(const Value& field, const Value& wanted) {
  // Any Null makes the pair uncomparable, so =, <, > and their kin never match a Null field;
  // Matches handles "= Null" and "<> Null" itself before coming here.
  if (field.kind == Value::kNull || wanted.kind == Value::kNull) return 2;
  double a = 0, b = 0;
  // A non-text field is always numeric. A text field is numeric only if its whole text parses, and
  // a is then set to that number.
  bool fieldNumeric = field.kind != Value::kText || ParseNumber(field.text, a);
  if (field.kind != Value::kText) a = field.number;
  if (wanted.kind == Value::kText) {
    // A number, date or boolean field against a text that parses is compared as numbers: field 10
    // against '9' gives 1, where a text comparison would give -1.
    if (field.kind != Value::kText && ParseNumber(wanted.text, b)) return a < b ? -1 : (a > b ? 1 : 0);
    // Everything else is compared as text: a text field "10" against '9' gives -1 because '1'
    // sorts before '9'.
    return CompareText(TextForm(field), wanted.text);
  }
  b = wanted.number;
  // A number against a text field that is no number cannot be compared, so such a record matches
  // no operator, <> included.
  if (!fieldNumeric) return 2;
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool Matches(const Value& field, const Condition& c) {
  // Against Null only = and <> have meaning: "= Null" keeps Null fields, "<> Null" keeps the
  // others, and <, >, <=, >= never match.
  if (c.value.kind == Value::kNull) {
    bool isNull = field.kind == Value::kNull;
    return c.op == Condition::kEq ? isNull : (c.op == Condition::kNe ? !isNull : false);
  }
  // Null fields never match LIKE; every other kind is matched through its text form, so a number
  // 12 matches '1*'.
  if (c.op == Condition::kLike) return field.kind != Value::kNull && Like(TextForm(field).c_str(), c.value.text.c_str());
  int r = CompareValues(field, c.value);
  // An uncomparable pair fails every operator, so "<> 5" does not keep a text field that is no
  // number.
  if (r == 2) return false;
  switch (c.op) {
    case Condition::kEq: return r == 0;
    case Condition::kNe: return r != 0;
    case Condition::kLt: return r < 0;
    case Condition::kGt: return r > 0;
    case Condition::kLe: return r <= 0;
    case Condition::kGe: return r >= 0;
    default: return false;
  }
}

// Trims blanks and tabs at both ends; all-blank text gives "".
std::string TrimText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Parses one "field op value" comparison of Find or Filter into out, resolving the field against
// the rowset's fields; false with an error text for an unknown field, a missing operator or a
// value it cannot read.
bool ParseCondition(const std::string& text, const Rowset& rows, Condition& out, std::string& error) {
  std::string s = TrimText(text);
  size_t i = 0;
  std::string field;
  // A bracketed name ends at the first ']', so it can hold blanks and operator characters but no
  // ']' of its own.
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos) {
      error = "条件中的字段名缺少“]”：" + text;
      return false;
    }
    field = s.substr(1, close - 1);
    i = close + 1;
  } else {
    while (i < s.size() && s[i] != ' ' && s[i] != '=' && s[i] != '<' && s[i] != '>' && s[i] != '!') ++i;
    field = s.substr(0, i);
  }
  // FieldIndex compares names case-insensitively, so "price" finds a field named "Price".
  out.field = rows.FieldIndex(field);
  if (out.field < 0) {
    error = "条件中的字段“" + field + "”不在记录集中。";
    return false;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  std::string rest = s.substr(i);
  struct OpText {
    const char* text;
    Condition::Op op;
  };
  // The two-character operators come before '=', '<' and '>'; otherwise "<=" would be read as "<"
  // and leave "= 5" as the value.
  static const OpText ops[] = {{"<=", Condition::kLe}, {">=", Condition::kGe}, {"<>", Condition::kNe},
                               {"!=", Condition::kNe}, {"=", Condition::kEq},  {"<", Condition::kLt},
                               {">", Condition::kGt}};
  bool found = false;
  for (const OpText& o : ops) {
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    if (rest.rfind(o.text, 0) == 0) {
      out.op = o.op;
      rest = rest.substr(std::char_traits<char>::length(o.text));
      found = true;
      break;
    }
  }
  // LIKE needs a blank after it, since exactly five characters are compared with "like "; the size
  // check makes those five characters exist.
  if (!found && rest.size() > 4 && CompareText(rest.substr(0, 5), "like ") == 0) {
    out.op = Condition::kLike;
    rest = rest.substr(5);
    found = true;
  }
  if (!found) {
    error = "条件缺少比较运算符：" + text;
    return false;
  }
  rest = TrimText(rest);
  out.value = Value();
  // Quoted text: inside, two quotes stand for one, so 'O''Brien' becomes O'Brien.
  if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') {
    std::string v;
    for (size_t k = 1; k + 1 < rest.size(); ++k) {
      if (rest[k] == '\'' && k + 2 < rest.size() && rest[k + 1] == '\'') ++k;
      v.push_back(rest[k]);
    }
    out.value.kind = Value::kText;
    out.value.text = v;
  } else if (rest.size() >= 2 && rest.front() == '#' && rest.back() == '#') {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    std::string body = rest.substr(1, rest.size() - 2);
    for (char& c : body)
      if (c == '/') c = '-';
    // At least year, month and day must be read; missing time fields stay 0.
    if (std::sscanf(body.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) < 3) {
      error = "条件中的日期无法识别：" + rest;
      return false;
    }
    out.value.kind = Value::kDate;
    // Time is a fraction of a day: 12:00:00 adds 43200 / 86400 = 0.5 to the day serial.
    out.value.number = SerialDate(y, m, d) + (hh * 3600 + mm * 60 + ss) / 86400.0;
  } else if (CompareText(rest, "null") == 0) {
    out.value.kind = Value::kNull;
  } else if (ParseNumber(rest, out.value.number)) {
    out.value.kind = Value::kNumber;
  } else {
    error = "条件中的值无法识别：" + rest;
    return false;
  }
  // LIKE always matches text, so a number or date value is turned into its text form: LIKE 12
  // becomes the pattern "12".
  if (out.op == Condition::kLike && out.value.kind != Value::kText) {
    out.value.text = TextForm(out.value);
    out.value.kind = Value::kText;
  }
  return true;
}

// Splits at the keyword outside quotes, case-insensitive, blank-delimited.
std::vector<std::string> SplitKeyword(const std::string& s, const std::string& keyword) {
  std::vector<std::string> parts;
  std::string token = " " + keyword + " ";
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') quoted = !quoted;
    if (!quoted && i + token.size() <= s.size() && CompareText(s.substr(i, token.size()), token) == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + token.size();
      // The loop's ++i resumes right after the keyword, so its letters are not examined again.
      i = start - 1;
    }
  }
  // The last piece is always added, so text without the keyword comes back as one part.
  parts.push_back(s.substr(start));
  return parts;
}

// The value's kind comes from SQLite's storage class together with the field's ADO type. Numeric
// storage becomes a date or a boolean when the field is typed so, with booleans made 0 or 1; a
// blob is read as a tagged value when it is one; every other value is text of its bytes. Example:
// an integer 5 in a BIT column gives kBool with number 1.
Value ColumnValue(sqlite3_stmt* st, int i, int32_t type) {
  Value v;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      v.number = sqlite3_column_double(st, i);
      v.kind = type == kAdDate ? Value::kDate : (type == kAdBoolean ? Value::kBool : Value::kNumber);
      if (v.kind == Value::kBool) v.number = v.number != 0;
      break;
    case SQLITE_BLOB:
      // A blob that is not a tagged value falls through, and its raw bytes become the text.
      if (UntagValue(sqlite3_column_blob(st, i), sqlite3_column_bytes(st, i), v)) break;
      [[fallthrough]];
    default: {
      const unsigned char* t = sqlite3_column_text(st, i);
      v.kind = Value::kText;
      v.text.assign(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
  }
  return v;
}

// The ADO type of a column: a sheet table's type names it first ("DOUBLE
// BLOB"); a SQLite file's column follows its type's affinity.
int32_t TypeOfDeclaration(const char* decl) {
  if (!decl) return 0;
  std::string d = decl;
  std::string first = d.substr(0, d.find(' '));
  if (CompareText(first, "DOUBLE") == 0) return kAdDouble;
  if (CompareText(first, "DATETIME") == 0) return kAdDate;
  if (CompareText(first, "BIT") == 0) return kAdBoolean;
  if (CompareText(first, "MEMO") == 0) return kAdLongVarWChar;
  if (CompareText(first, "WSTR") == 0) return kAdVarWChar;
  std::string upper;
  // Only ASCII letters are upper-cased, which is all the substring tests need.
  for (char c : d) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper.find("CHAR") != std::string::npos || upper.find("TEXT") != std::string::npos ||
      upper.find("CLOB") != std::string::npos)
    return kAdVarWChar;
  if (upper.find("INT") != std::string::npos || upper.find("REAL") != std::string::npos ||
      upper.find("FLOA") != std::string::npos || upper.find("DOUB") != std::string::npos ||
      upper.find("NUM") != std::string::npos || upper.find("DEC") != std::string::npos)
    return kAdDouble;
  if (upper.find("DATE") != std::string::npos || upper.find("TIME") != std::string::npos) return kAdDate;
  if (upper.find("BOOL") != std::string::npos) return kAdBoolean;
  return kAdVarWChar;
}

// Escapes a text for an attribute value in single quotes. CR and LF become character references
// because XML attribute normalisation would turn literal line breaks into blanks.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#xd;"; break;
      case '\n': out += "&#xa;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The fields that find a record of the table again: its primary key when
// the rowset holds all of the key's columns, else every field. False for a
// table without rowids, whose records this cursor cannot address.
bool LocateFields(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                  std::vector<int32_t>& out) {
  sqlite3_stmt* st = nullptr;
  // Preparing "SELECT rowid" fails for a table declared WITHOUT ROWID, so the probe tells whether
  // rowids exist without reading any row.
  const bool rowids =
      sqlite3_prepare_v2(db, ("SELECT rowid FROM " + QuoteIdentifier(table) + " LIMIT 0").c_str(), -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  if (!rowids) return false;
  std::vector<std::string> key;
  st = nullptr;
  if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + QuoteIdentifier(table) + ")").c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW)
      if (sqlite3_column_int(st, 5) > 0) key.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  out.clear();
  // Each key column must be among the rowset's columns, compared case-insensitively; the first
  // missing one stops the search and the size check then falls back. Example: key (id) with
  // columns name, id gives {1}; key (a, b) with only a selected gives every field.
  for (const std::string& k : key) {
    auto it = std::find_if(columns.begin(), columns.end(), [&](const std::string& c) { return CompareText(c, k) == 0; });
    if (it == columns.end()) break;
    out.push_back(static_cast<int32_t>(it - columns.begin()));
  }
  if (key.empty() || out.size() != key.size()) {
    out.clear();
    // The fallback indexes every field, which are parallel to columns, so a record is found by all
    // of its values.
    for (size_t i = 0; i < columns.size(); ++i) out.push_back(static_cast<int32_t>(i));
  }
  return true;
}

// A statement finalized when it goes out of scope.
struct Statement {
  // If prepare fails, st stays null and the callers test for that; sqlite3_finalize accepts a null
  // statement, so the destructor needs no check.
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* st = nullptr;
};

// Only success or failure is kept; callers that need the reason read it from the connection
// through WriteError.
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// One change in a transaction of its own, or nested in the connection's:
// rolled back unless released.
class Savepoint {
 public:
  // Outside a transaction SAVEPOINT starts one; inside the connection's own transaction it nests.
  // If it cannot open, open_ is false and the destructor does nothing.
  explicit Savepoint(sqlite3* db) : db_(db), open_(Exec(db, "SAVEPOINT ado_change")) {}
  // Still open at destruction means some step failed or returned early: rolling back to the
  // savepoint and then releasing it undoes every write made since, so Update and Delete change all
  // or nothing.
  ~Savepoint() {
    if (open_) {
      Exec(db_, "ROLLBACK TO ado_change");
      Exec(db_, "RELEASE ado_change");
    }
  }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  bool open() const { return open_; }
  // open_ is cleared only when RELEASE succeeds, so a failed release still leaves the destructor
  // to roll back.
  bool Release() {
    if (!Exec(db_, "RELEASE ado_change")) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_;
};

std::string WriteError(sqlite3* db) {
  // Masking with 0xff turns an extended result code into its primary code, so for example
  // SQLITE_BUSY_SNAPSHOT is reported as busy. The code and message are the connection's latest, so
  // this must be called right after the failing call.
  switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_READONLY: return BstrToUtf8(kReadOnly);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return std::string("数据库已被其他程序锁定，不能更新：") + sqlite3_errmsg(db);
    default: return std::string("不能更新：") + sqlite3_errmsg(db);
  }
}

// A value as the cursor shows it.
Value ValueOf(const com::Variant& v) {
  // Int and Double become numbers and Date keeps its OLE day serial. Bytes become text holding the
  // raw bytes; every other variant type (empty, Null, object) gives Null.
  Value out;
  switch (v.type) {
    case com::Variant::Type::Bool: out.kind = Value::kBool; out.number = v.boolean ? 1 : 0; break;
    case com::Variant::Type::Int: out.kind = Value::kNumber; out.number = v.integer; break;
    case com::Variant::Type::Double: out.kind = Value::kNumber; out.number = v.real; break;
    case com::Variant::Type::Date: out.kind = Value::kDate; out.number = v.real; break;
    case com::Variant::Type::Text: out.kind = Value::kText; out.text = BstrToUtf8(v.text); break;
    case com::Variant::Type::Bytes: out.kind = Value::kText; out.text = v.bytes; break;
    default: break;
  }
  return out;
}

// "2024-02-04" or "2024-02-04 13:05:00": how a SQLite file keeps a date.
std::string IsoDateText(double oleDate) {
  // p.seconds is treated as seconds within the day: 45296 splits into 12:34:56. A time of exactly
  // midnight writes only the date.
  const com::OleDateParts p = com::SplitOleDate(oleDate);
  char buffer[48];
  if (p.seconds == 0)
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02lld:%02lld:%02lld", p.year, p.month, p.day,
                  p.seconds / 3600, p.seconds / 60 % 60, p.seconds % 60);
  return buffer;
}

// A value as the source keeps it: a workbook's table as the sheet reader
// stored the cell (a kind its column does not tell is tagged), a SQLite
// file as SQLite's own kinds.
void BindValue(sqlite3_stmt* st, int i, const Value& v, bool workbook, int32_t fieldType) {
  // The field's ADO type picks the column kind that decides whether the value must be tagged.
  BindStoredValue(st, i, v, workbook, ColumnKindOf(fieldType));
}

// A value written into a record. A SQLite file keeps integers as integers,
// dates as ISO texts and byte arrays as blobs.
void BindWritten(sqlite3_stmt* st, int i, const com::Variant& v, bool workbook, int32_t fieldType) {
  // In a workbook every value goes through the tagging rules so it is stored as the sheet reader
  // stores a cell.
  if (workbook) return BindValue(st, i, ValueOf(v), true, fieldType);
  switch (v.type) {
    // Integers are bound as 64-bit integers rather than doubles, so a SQLite file keeps them as
    // integers.
    case com::Variant::Type::Int: sqlite3_bind_int64(st, i, v.integer); break;
    case com::Variant::Type::Date: {
      const std::string text = IsoDateText(v.real);
      sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case com::Variant::Type::Bytes:
      sqlite3_bind_blob(st, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    // What is left: booleans as 0 or 1, doubles as reals, texts as texts and Null as NULL.
    default: BindValue(st, i, ValueOf(v), false, fieldType);
  }
}

// Every column of one record of a table, by rowid.
bool ReadTableRow(sqlite3* db, const std::string& table, int64_t rowid, std::vector<std::string>& columns,
                  std::vector<Value>& row, std::string& error) {
  // SELECT * reads every column of the table, not only the rowset's: the workbook writer needs the
  // whole sheet row, with the column names in table order.
  Statement q(db, "SELECT * FROM " + QuoteIdentifier(table) + " WHERE rowid = ?");
  if (!q.st) return error = WriteError(db), false;
  sqlite3_bind_int64(q.st, 1, rowid);
  // No row for the rowid means the record is gone.
  if (sqlite3_step(q.st) != SQLITE_ROW) return error = kCannotLocate, false;
  columns.clear();
  row.clear();
  for (int i = 0; i < sqlite3_column_count(q.st); ++i) {
    columns.push_back(sqlite3_column_name(q.st, i));
    row.push_back(ColumnValue(q.st, i, TypeOfDeclaration(sqlite3_column_decltype(q.st, i))));
  }
  return true;
}

}  // namespace

// ---- Rowset -----------------------------------------------------------------------------

bool Rowset::Query(sqlite3* db, const std::string& providerSql, std::string& error) {
  std::string sql;
  // Bracketed names become double-quoted ones before SQLite sees the text; a translation error is
  // returned as it is.
  if (!TranslateProviderSql(providerSql, sql, error)) return false;
  sqlite3_stmt* st = nullptr;
  // Any prepare failure is reported with SQLite's message; finalizing a null statement does
  // nothing.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    error = std::string("SQL 语句有误：") + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return false;
  }
  // Text that is empty or holds only blanks or comments prepares successfully to a null statement.
  if (!st) {
    error = "命令文本为空。";
    return false;
  }
  // Checked before the first step, so a refused statement has changed nothing.
  if (!sqlite3_stmt_readonly(st)) {
    sqlite3_finalize(st);
    error = kQueriesOnly;
    return false;
  }
  std::vector<FieldInfo> fields;
  int columns = sqlite3_column_count(st);
  for (int i = 0; i < columns; ++i) {
    FieldInfo f;
    f.name = sqlite3_column_name(st, i);
    // An expression column has no declared type and gets 0 until a value is seen.
    f.type = TypeOfDeclaration(sqlite3_column_decltype(st, i));
    fields.push_back(f);
  }
  // Every field a column of one table: its records can be changed.
  std::string baseTable;
  std::vector<std::string> baseColumns;
  // Column metadata decides whether records can be changed. Example: SELECT a, b FROM t gives base
  // t with columns a, b. SELECT a, a+1 FROM t has no origin for the second column, and a join of
  // two tables names two tables; either clears the base. An alias keeps its origin, so baseColumns
  // holds table column names while the field names may differ.
  for (int i = 0; i < columns; ++i) {
    const char* database = sqlite3_column_database_name(st, i);
    const char* table = sqlite3_column_table_name(st, i);
    const char* origin = sqlite3_column_origin_name(st, i);
    // Only the main database counts; a column from an attached database makes the rowset
    // read-only.
    if (!database || !table || !origin || std::strcmp(database, "main") != 0 || (i > 0 && baseTable != table)) {
      baseTable.clear();
      break;
    }
    baseTable = table;
    baseColumns.push_back(origin);
  }
  std::vector<std::vector<Value>> rows;
  int rc;
  // Every row is read into memory now, so the cursor is static: later changes in the database are
  // not seen until records are read back.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int i = 0; i < columns; ++i) {
      FieldInfo& f = fields[static_cast<size_t>(i)];
      // An expression takes its type from its first non-null value: text gives VarWChar, any other
      // storage gives Double. Rows read before that value were converted with type 0, so their
      // numbers stay plain numbers.
      if (f.type == 0 && sqlite3_column_type(st, i) != SQLITE_NULL)  // an expression: its first value decides
        f.type = sqlite3_column_type(st, i) == SQLITE_TEXT ? kAdVarWChar : kAdDouble;
      row.push_back(ColumnValue(st, i, f.type));
    }
    rows.push_back(std::move(row));
  }
  // A failure while stepping leaves every member as it was, since nothing has been committed yet.
  if (rc != SQLITE_DONE) {
    error = std::string("读取记录出错：") + sqlite_policy::ErrorText(rc, sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  baseTable_.clear();
  baseColumns_.clear();
  locateFields_.clear();
  // A base table is kept only when its rows have rowids, so Updatable() is false otherwise.
  if (!baseTable.empty() && LocateFields(db, baseTable, baseColumns, locateFields_)) {
    baseTable_ = baseTable;
    baseColumns_ = std::move(baseColumns);
  }
  for (FieldInfo& f : fields) {
    // A column whose every value was Null ends up as text.
    if (f.type == 0) f.type = kAdVarWChar;
    // definedSize by type: 255 for text, 2 for booleans, 8 for doubles and dates, and the
    // long-text size for memo columns.
    f.definedSize = f.type == kAdVarWChar ? 255 : (f.type == kAdLongVarWChar ? 536870910 : (f.type == kAdBoolean ? 2 : 8));
    f.attributes = 0x60;  // may be Null, nullable
    if (f.type == kAdLongVarWChar) f.attributes |= 0x80;  // long
    if (!baseTable_.empty()) f.attributes |= 0x4;  // updatable
  }
  // From here the new result replaces the old one; filter and sort are cleared, and the Recordset
  // applies its stored ones afterwards.
  fields_ = std::move(fields);
  rows_ = std::move(rows);
  deleted_.assign(rows_.size(), false);
  editMode_ = 0;
  pending_.clear();
  original_.clear();
  filter_.clear();
  sort_.clear();
  filterTerms_.clear();
  sortKeys_.clear();
  // RebuildView also puts the cursor on the first visible record, or at EOF when there is none.
  RebuildView();
  return true;
}

int32_t Rowset::FieldIndex(const std::string& name) const {
  // Linear and case-insensitive; with two fields of the same name (a join's two "id" columns) the
  // first one wins.
  for (size_t i = 0; i < fields_.size(); ++i)
    if (CompareText(fields_[i].name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

const Value& Rowset::At(int32_t field) const {
  // A static Null gives callers a reference even with no current record or a bad index.
  static const Value null;
  if (!OnRecord() || field < 0 || static_cast<size_t>(field) >= fields_.size()) return null;
  // During an edit the row already holds the values SetValue stored, so the current value shows
  // pending changes.
  return rows_[view_[static_cast<size_t>(position_)]][static_cast<size_t>(field)];
}

bool Rowset::MoveFirst(std::string& error) {
  // Unlike MoveNext, these fail only on an empty view; from BOF or EOF they still reach a record.
  if (view_.empty()) return error = kNoRecord, false;
  currentDeleted_ = false;
  position_ = 0;
  return true;
}

bool Rowset::MoveLast(std::string& error) {
  if (view_.empty()) return error = kNoRecord, false;
  currentDeleted_ = false;
  position_ = Count() - 1;
  return true;
}

// A deleted record's place is taken by the one after it: moving on from the
// deleted record reaches that one.
bool Rowset::MoveNext(std::string& error) {
  // Delete has already left position_ on the record that took the deleted one's place, so moving
  // on only clears the flag.
  if (currentDeleted_) return currentDeleted_ = false, true;
  if (Eof()) return error = kNoRecord, false;
  ++position_;
  return true;
}

bool Rowset::MovePrevious(std::string& error) {
  if (currentDeleted_) {
    currentDeleted_ = false;
    // position_ names the record after the deleted one, so one step back reaches the record before
    // the deleted one; from position 0 this gives -1, BOF.
    --position_;
    return true;
  }
  // Bof() is also true on an empty view, so moving back there fails.
  if (Bof()) return error = kNoRecord, false;
  --position_;
  return true;
}

bool Rowset::Move(int32_t count, int32_t start, std::string& error) {
  // From a deleted record the next record already sits at position_, so moving forward n takes n -
  // 1 steps while moving back is unchanged. Example: position 3 after a delete, Move 2 gives 4.
  if (currentDeleted_ && start == 0) {
    currentDeleted_ = false;
    int64_t target = static_cast<int64_t>(position_) + (count > 0 ? count - 1 : count);
    position_ = static_cast<int32_t>(std::clamp<int64_t>(target, -1, Count()));
    return true;
  }
  currentDeleted_ = false;
  if (view_.empty()) return error = kNoRecord, false;
  // The start picks the base: 1 the first record (0), 2 the last (Count - 1), 0 the current
  // position. Move 0 from the first record is thus MoveFirst.
  int64_t base = start == 1 ? 0 : (start == 2 ? Count() - 1 : position_);
  // A relative move from BOF or EOF fails when it would stay there or move farther out, and a
  // count of 0 always fails there; moving inward is allowed, so from BOF Move 1 reaches position
  // 0.
  if (start == 0 && !OnRecord() && (count == 0 || (Eof() && count > 0) || (Bof() && count < 0)))
    return error = kNoRecord, false;
  int64_t target = base + count;
  // Overshooting lands on BOF (-1) or EOF (Count) without an error. The sum is taken in 64 bits,
  // so a count near the int32 limit cannot wrap.
  position_ = static_cast<int32_t>(std::clamp<int64_t>(target, -1, Count()));
  return true;
}

void Rowset::SetPosition(int32_t position) {
  currentDeleted_ = false;
  // Out-of-range positions are clamped to BOF or EOF, never rejected.
  position_ = std::clamp(position, -1, Count());
}

bool Rowset::Find(const std::string& criteria, int32_t skip, int32_t direction, std::string& error) {
  Condition c;
  // The criteria is parsed before the position is checked, so a malformed criteria reports its own
  // error even from BOF or EOF.
  if (!ParseCondition(criteria, *this, c, error)) return false;
  currentDeleted_ = false;  // the search starts at the record after a deleted one
  if (!OnRecord()) return error = kNoRecord, false;
  int32_t step = direction < 0 ? -1 : 1;
  // The search starts skip records away from the current one: skip 0 tests the current record,
  // skip 1 the next. Any negative direction searches backward. Example: at position 2, skip 1,
  // direction -1 tests positions 1 and then 0.
  for (int32_t i = position_ + skip * step; i >= 0 && i < Count(); i += step) {
    if (Matches(rows_[view_[static_cast<size_t>(i)]][static_cast<size_t>(c.field)], c)) {
      position_ = i;
      return true;
    }
  }
  // Not found is no error: forward ends at EOF, backward at BOF.
  position_ = step > 0 ? Count() : -1;
  return true;
}

bool Rowset::SetFilter(const std::string& filter, std::string& error) {
  std::vector<std::vector<Condition>> terms;
  std::string f = TrimText(filter);
  // An empty filter, or 0 given as text, removes the filter.
  if (!f.empty() && f != "0") {
    // OR splits first and AND inside each part: "a = 1 AND b = 2 OR c = 3" gives [[a = 1, b = 2],
    // [c = 3]].
    for (const std::string& alternative : SplitKeyword(f, "or")) {
      std::vector<Condition> all;
      for (const std::string& part : SplitKeyword(alternative, "and")) {
        Condition c;
        // One bad comparison rejects the whole filter, and the filter in force stays as it was.
        if (!ParseCondition(part, *this, c, error)) return false;
        all.push_back(c);
      }
      terms.push_back(std::move(all));
    }
  }
  filterTerms_ = std::move(terms);
  // The text is stored as given, so the Filter property reads back what was written, blanks
  // included.
  filter_ = filter;
  RebuildView();
  return true;
}

bool Rowset::SetSort(const std::string& sort, std::string& error) {
  std::string s = TrimText(sort);
  std::vector<std::pair<int32_t, bool>> keys;  // field, descending
  size_t start = 0;
  // Each comma-separated part is one key; an empty text gives no keys and restores the query's
  // order.
  while (!s.empty() && start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string part = TrimText(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    bool descending = false;
    // Only a last word of ASC or DESC is taken off; otherwise the whole part is the field name, so
    // "Unit Price" still names a field called "Unit Price".
    size_t blank = part.rfind(' ');
    if (blank != std::string::npos) {
      std::string word = part.substr(blank + 1);
      if (CompareText(word, "desc") == 0 || CompareText(word, "asc") == 0) {
        descending = CompareText(word, "desc") == 0;
        part = TrimText(part.substr(0, blank));
      }
    }
    // Brackets are removed only when they enclose the whole name: "[Unit Price] DESC" loses DESC
    // first and then its brackets.
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
    int32_t field = FieldIndex(part);
    if (field < 0) {
      error = "排序字段“" + part + "”不在记录集中。";
      return false;
    }
    keys.emplace_back(field, descending);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  sort_ = sort;
  sortKeys_ = std::move(keys);
  RebuildView();
  return true;
}

void Rowset::RebuildView() {
  view_.clear();
  currentDeleted_ = false;
  // Deleted rows are never shown. A row is kept when every comparison of at least one AND group
  // matches; with no filter every row is kept. Example: with [[a = 1, b = 2], [c = 3]] a row with
  // a = 1, b = 5, c = 3 is kept through the second group.
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (deleted_[r]) continue;
    bool keep = filterTerms_.empty();
    for (const auto& all : filterTerms_) {
      if (std::all_of(all.begin(), all.end(),
                      [&](const Condition& c) { return Matches(rows_[r][static_cast<size_t>(c.field)], c); })) {
        keep = true;
        break;
      }
    }
    if (keep) view_.push_back(r);
  }
  // The stable sort keeps rows with equal keys in the query's order; with no keys that order is
  // unchanged.
  std::stable_sort(view_.begin(), view_.end(), [&](size_t a, size_t b) {
    for (auto [field, descending] : sortKeys_) {
      const Value& x = rows_[a][static_cast<size_t>(field)];
      const Value& y = rows_[b][static_cast<size_t>(field)];
      bool xNull = x.kind == Value::kNull, yNull = y.kind == Value::kNull;
      int r;
      // Nulls come first in ascending order and, because r is flipped, last in descending order.
      if (xNull || yNull) r = xNull == yNull ? 0 : (xNull ? -1 : 1);  // Nulls first
      else if (x.kind == Value::kText && y.kind == Value::kText) r = CompareText(x.text, y.text);
      else if (x.kind != Value::kText && y.kind != Value::kText) r = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
      else r = x.kind == Value::kText ? 1 : -1;  // numbers before texts
      // A key that decides returns at once; later keys only break ties.
      if (r != 0) return descending ? r > 0 : r < 0;
    }
    return false;
  });
  // Filtering or sorting always leaves the cursor on the first visible record, or at EOF when none
  // is visible.
  position_ = 0;
}

std::string Rowset::ToXml() const {
  std::string x =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
      " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
      "<s:Schema id='RowsetSchema'>\n<s:ElementType name='row' content='eltOnly'>\n";
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldInfo& f = fields_[i];
    const char* type = f.type == kAdDouble ? "float" : f.type == kAdDate ? "dateTime" : f.type == kAdBoolean ? "boolean" : "string";
    // Attributes are named c0, c1, ... with the field's own name in rs:name; Double maps to float,
    // Date to dateTime, Boolean to boolean and everything else to string.
    x += "<s:AttributeType name='c" + std::to_string(i) + "' rs:name='" + XmlEscape(f.name) + "' rs:number='" +
         std::to_string(i + 1) + "' rs:nullable='true'><s:datatype dt:type='" + type + "'/></s:AttributeType>\n";
  }
  x += "</s:ElementType>\n</s:Schema>\n<rs:data>\n";
  // Only visible rows are written, in view order, so filter and sort carry into the file.
  for (size_t r : view_) {
    x += "<z:row";
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Value& v = rows_[r][i];
      // Null is written as a missing attribute: a row holding 3 and Null becomes <z:row c0='3'/>.
      if (v.kind == Value::kNull) continue;
      // TextForm writes dates as their day serial and booleans as True or False.
      x += " c" + std::to_string(i) + "='" + XmlEscape(TextForm(v)) + "'";
    }
    x += "/>\n";
  }
  return x + "</rs:data>\n</xml>\n";
}

// ---- changing records ---------------------------------------------------------------

int32_t Rowset::EditMode() const { return currentDeleted_ ? 4 : editMode_; }

const Value& Rowset::Original(int32_t field) const {
  // The snapshot is returned only while an existing record is being changed and the cursor is on
  // it; otherwise the value shown, which for a new record is its pending value.
  if (editMode_ == 1 && OnRecord() && view_[static_cast<size_t>(position_)] == editRow_ && field >= 0 &&
      static_cast<size_t>(field) < original_.size())
    return original_[static_cast<size_t>(field)];
  return At(field);
}

bool Rowset::SetValue(int32_t field, const com::Variant& value, const DataSource& source, std::string& error) {
  if (!Updatable()) return error = kNotUpdatable, false;
  // During AddNew the new record is current, so its fields can be set.
  if (!OnRecord() || field < 0 || static_cast<size_t>(field) >= fields_.size()) return error = kNoRecord, false;
  // A cell holds no byte array; nothing holds an object.
  if (value.type == com::Variant::Type::Object || (source.IsWorkbook() && value.type == com::Variant::Type::Bytes))
    return error = kMultipleStep, false;
  // The first change snapshots the whole record and remembers its row; later changes join the same
  // edit. The Recordset writes an edit before any move, so the cursor is still on that row.
  if (editMode_ == 0) {
    editMode_ = 1;
    editRow_ = view_[static_cast<size_t>(position_)];
    original_ = rows_[editRow_];
  }
  // One pending entry per field: a second change replaces the first and keeps its place in the
  // order.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == field; });
  if (it != pending_.end()) it->second = value;
  else pending_.emplace_back(field, value);
  // The record shows the new value at once; Update later replaces it with what the database keeps.
  rows_[editRow_][static_cast<size_t>(field)] = ValueOf(value);
  return true;
}

bool Rowset::AddNew(DataSource& source, std::string& error) {
  if (!Updatable()) return error = kNotUpdatable, false;
  // A pending edit is written first; if that fails no record is added.
  if (editMode_ != 0 && !Update(source, error)) return false;
  // CancelUpdate returns the cursor here.
  addedFrom_ = position_;
  // The new record holds only Nulls and is appended to the end of the view whatever the sort or
  // filter, until the view is next rebuilt.
  rows_.emplace_back(fields_.size());
  deleted_.push_back(false);
  view_.push_back(rows_.size() - 1);
  currentDeleted_ = false;
  position_ = Count() - 1;
  editMode_ = 2;
  editRow_ = rows_.size() - 1;
  original_ = rows_.back();
  pending_.clear();
  return true;
}

void Rowset::CancelUpdate() {
  if (editMode_ == 1) {
    // Restores the record as it was before its first change.
    rows_[editRow_] = original_;
  } else if (editMode_ == 2) {
    // AddNew appended the new record last, and nothing else appends while it is pending, so
    // pop_back removes exactly that record.
    view_.erase(std::remove(view_.begin(), view_.end(), editRow_), view_.end());
    rows_.pop_back();
    deleted_.pop_back();
    // The position before AddNew may lie past the shortened view, so it is clamped: an AddNew from
    // EOF returns to EOF.
    position_ = std::clamp(addedFrom_, -1, Count());
  }
  editMode_ = 0;
  pending_.clear();
  original_.clear();
}

bool Rowset::Locate(sqlite3* db, bool workbook, const std::vector<Value>& row, int64_t& rowid,
                    std::string& error) const {
  // Builds a query like SELECT rowid FROM "t" WHERE "id" IS ? LIMIT 1. IS makes a Null value match
  // a Null column, which = would not; with duplicate rows the first one found is taken.
  std::string sql = "SELECT rowid FROM " + QuoteIdentifier(baseTable_) + " WHERE ";
  for (size_t k = 0; k < locateFields_.size(); ++k)
    sql += (k ? " AND " : "") + QuoteIdentifier(baseColumns_[static_cast<size_t>(locateFields_[k])]) + " IS ?";
  Statement q(db, sql + " LIMIT 1");
  if (!q.st) return error = WriteError(db), false;
  for (size_t k = 0; k < locateFields_.size(); ++k) {
    const size_t field = static_cast<size_t>(locateFields_[k]);
    // Values are bound as the source stores them, tagged in a workbook, so they compare equal to
    // what the sheet reader stored.
    BindValue(q.st, static_cast<int>(k) + 1, row[field], workbook, fields_[field].type);
  }
  const int rc = sqlite3_step(q.st);
  if (rc == SQLITE_ROW) return rowid = sqlite3_column_int64(q.st, 0), true;
  // No row means the record changed or went away since it was read; any other step result is a
  // database error.
  error = rc == SQLITE_DONE ? std::string(kCannotLocate) : WriteError(db);
  return false;
}

// Reads exactly the rowset's columns in field order and converts them by the field types, so the
// record shows what the database kept after defaults, triggers and type conversions.
bool Rowset::ReadBack(sqlite3* db, int64_t rowid, std::vector<Value>& row, std::string& error) const {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < baseColumns_.size(); ++i) sql += (i ? ", " : "") + QuoteIdentifier(baseColumns_[i]);
  Statement q(db, sql + " FROM " + QuoteIdentifier(baseTable_) + " WHERE rowid = ?");
  if (!q.st) return error = WriteError(db), false;
  sqlite3_bind_int64(q.st, 1, rowid);
  if (sqlite3_step(q.st) != SQLITE_ROW) return error = kCannotLocate, false;
  row.clear();
  for (size_t i = 0; i < fields_.size(); ++i) row.push_back(ColumnValue(q.st, static_cast<int>(i), fields_[i].type));
  return true;
}

bool Rowset::Update(DataSource& source, std::string& error) {
  // Nothing pending is a success with nothing written.
  if (editMode_ == 0) return true;
  sqlite3* db = source.db();
  const bool workbook = source.IsWorkbook();
  // Every write below happens inside this savepoint; each early return rolls it back through the
  // destructor.
  Savepoint change(db);
  if (!change.open()) return error = WriteError(db), false;

  // The changed columns, each once (two fields may show one column).
  std::vector<std::pair<std::string, std::pair<int32_t, const com::Variant*>>> set;
  // Fields are turned into columns, each column once and compared case-insensitively; when two
  // fields show one column the later pending change wins. The pointers stay valid because pending_
  // is not touched until the end.
  for (const auto& [field, value] : pending_) {
    const std::string& column = baseColumns_[static_cast<size_t>(field)];
    auto it = std::find_if(set.begin(), set.end(), [&](const auto& s) { return CompareText(s.first, column) == 0; });
    if (it != set.end()) it->second = {field, &value};
    else set.push_back({column, {field, &value}});
  }
  std::vector<std::string> columns;
  std::vector<Value> before, after;
  std::string sql;
  int64_t rowid = 0;
  if (editMode_ == 1) {
    // The record is found by its values from before the edit, because the row in memory already
    // holds the new ones.
    if (!Locate(db, workbook, original_, rowid, error)) return false;
    // A workbook needs the whole table row as it was, which identifies the sheet row to overwrite.
    if (workbook && !ReadTableRow(db, baseTable_, rowid, columns, before, error)) return false;
    sql = "UPDATE " + QuoteIdentifier(baseTable_) + " SET ";
    for (size_t k = 0; k < set.size(); ++k) sql += (k ? ", " : "") + QuoteIdentifier(set[k].first) + " = ?";
    sql += " WHERE rowid = ?";
  } else if (set.empty()) {
    // A new record with no field set gets every column's default.
    sql = "INSERT INTO " + QuoteIdentifier(baseTable_) + " DEFAULT VALUES";
  } else {
    // Only the set columns are listed; the rest take their defaults.
    sql = "INSERT INTO " + QuoteIdentifier(baseTable_) + " (";
    for (size_t k = 0; k < set.size(); ++k) sql += (k ? ", " : "") + QuoteIdentifier(set[k].first);
    sql += ") VALUES (";
    for (size_t k = 0; k < set.size(); ++k) sql += k ? ", ?" : "?";
    sql += ")";
  }
  {
    // The rowid comes back: a changed integer key is the record's new rowid.
    Statement write(db, sql + " RETURNING rowid");
    if (!write.st) return error = WriteError(db), false;
    // Parameters are numbered in set order, matching the SET list or the column list.
    for (size_t k = 0; k < set.size(); ++k) {
      const auto [field, value] = set[k].second;
      BindWritten(write.st, static_cast<int>(k) + 1, *value, workbook, fields_[static_cast<size_t>(field)].type);
    }
    // For an UPDATE the rowid is the last parameter, after the values.
    if (editMode_ == 1) sqlite3_bind_int64(write.st, static_cast<int>(set.size()) + 1, rowid);
    // One row must come back with the rowid; anything else is reported as a write error.
    if (sqlite3_step(write.st) != SQLITE_ROW) return error = WriteError(db), false;
    rowid = sqlite3_column_int64(write.st, 0);
    // Stepping to DONE completes the statement, and the enclosing block finalizes it before the
    // read-back and the release.
    if (sqlite3_step(write.st) != SQLITE_DONE) return error = WriteError(db), false;
  }
  if (workbook) {
    // The row is read by the returned rowid because changing an integer key also changes the
    // rowid.
    if (!ReadTableRow(db, baseTable_, rowid, columns, after, error)) return false;
    // An insert passes no before-row, so the record goes after the sheet's last row. If writing
    // the file fails, the savepoint rolls the table back, keeping table and file the same.
    if (!source.WriteWorkbookRecord(baseTable_, columns, editMode_ == 1 ? &before : nullptr, after, error)) return false;
  }
  std::vector<Value> row;
  // Read back before release, so a failure here also undoes the write.
  if (!ReadBack(db, rowid, row, error)) return false;
  // Cursor state changes only after the change is committed; every failure above leaves the edit
  // pending and can be retried or cancelled.
  if (!change.Release()) return error = WriteError(db), false;
  // Example: the text "12" written into an INTEGER column is stored by SQLite as the integer 12
  // and reads back as the number 12.
  rows_[editRow_] = std::move(row);
  editMode_ = 0;
  pending_.clear();
  original_.clear();
  return true;
}

bool Rowset::Delete(DataSource& source, int32_t affect, std::string& error) {
  if (!Updatable()) return error = kNotUpdatable, false;
  // Records of a workbook's tables are never deleted, whatever affect asks.
  if (source.IsWorkbook()) return error = kSheetDelete, false;
  // A new record exists only in memory, so cancelling it is all that deleting needs.
  if (editMode_ == 2) {  // the new record was never written: it just goes
    CancelUpdate();
    return true;
  }
  // Pending changes are dropped so the record is found by the values it was read with.
  CancelUpdate();
  std::vector<size_t> targets;
  // affect 1 deletes the current record, 2 every visible one, 3 and 4 every record not yet
  // deleted, rows hidden by the filter included.
  if (affect == 1) {
    if (!OnRecord()) return error = kNoRecord, false;
    targets.push_back(view_[static_cast<size_t>(position_)]);
  } else if (affect == 2) {
    targets = view_;
  } else {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (!deleted_[r]) targets.push_back(r);
  }
  sqlite3* db = source.db();
  Savepoint change(db);
  if (!change.open()) return error = WriteError(db), false;
  // Each record is found by its values and deleted by rowid; one failure rolls back every delete
  // of the call.
  for (size_t r : targets) {
    int64_t rowid = 0;
    if (!Locate(db, false, rows_[r], rowid, error)) return false;
    Statement remove(db, "DELETE FROM " + QuoteIdentifier(baseTable_) + " WHERE rowid = ?");
    if (!remove.st) return error = WriteError(db), false;
    sqlite3_bind_int64(remove.st, 1, rowid);
    if (sqlite3_step(remove.st) != SQLITE_DONE) return error = WriteError(db), false;
  }
  if (!change.Release()) return error = WriteError(db), false;

  // The cursor stays where it was: on the deleted record, whose place the
  // next record takes.
  const bool wasOnRecord = OnRecord();
  const int32_t oldCount = Count();
  for (size_t r : targets) deleted_[r] = true;
  // before counts the kept records ahead of the cursor, which is the new index of the first kept
  // record at or after it. Example: view of five, cursor at 2, affect 1 deletes that record: the
  // view keeps four, before is 2, and position 2 is now the old fourth record.
  int32_t before = 0;
  std::vector<size_t> kept;
  for (size_t i = 0; i < view_.size(); ++i) {
    if (deleted_[view_[i]]) continue;
    if (static_cast<int32_t>(i) < position_) ++before;
    kept.push_back(view_[i]);
  }
  view_ = std::move(kept);
  // BOF stays BOF and EOF moves to the new count; deleting every visible record leaves position 0,
  // which equals the empty count, EOF.
  position_ = position_ < 0 ? -1 : (position_ >= oldCount ? Count() : before);
  // The deleted flag is set only when the cursor was on a record, which makes EditMode 4 and the
  // next move start from the record that took its place.
  currentDeleted_ = wasOnRecord;
  return true;
}

// ---- the COM objects ----------------------------------------------------------------

namespace {

// What the record set and its Fields and Field objects share. A reopen makes
// a new generation: fields taken before it no longer answer.
struct RecordsetState {
  // Shared through shared_ptr, so a Fields or Field object taken from the record set keeps this
  // state alive after the record set is gone.
  std::unique_ptr<Rowset> rows;  // null while closed
  std::shared_ptr<ConnectionObject> connection;
  // Every open and every close raises it; Field objects compare it with the value they were made
  // with.
  int32_t generation = 0;
  // Read by PageCount and AbsolutePage; 0 is allowed.
  int32_t pageSize = 10;
  // Sort and Filter written while closed wait here until Open applies them.
  std::string pendingSort;
  std::string pendingFilter;
};

class FieldObject : public com::DispatchObject {
 public:
  FieldObject(std::shared_ptr<RecordsetState> state, int32_t index)
      : state_(std::move(state)), index_(index), generation_(state_->generation) {}

  HRESULT Invoke(std::string_view name, com::InvokeKind kind, std::span<const com::Variant> args,
                 com::Variant& result, std::u16string& errorText) override {
    // A Field taken before a close or reopen fails here, so its index is never used on another
    // result's fields.
    if (!state_->rows || state_->generation != generation_) {
      errorText = kClosedText;
      return DISP_E_EXCEPTION;
    }
    Rowset& rows = *state_->rows;
    // index_ was checked against the fields of this same generation when the Field was made.
    const FieldInfo& f = rows.fields()[static_cast<size_t>(index_)];
    if (com::SameName(name, "Value") || com::SameName(name, "OriginalValue") ||
        com::SameName(name, "UnderlyingValue")) {
      if (kind == com::InvokeKind::PropertyPut) {
        if (!com::SameName(name, "Value")) {
          errorText = kNotInThisContext;
          return DISP_E_EXCEPTION;
        }
        // A put needs the connection's data source, which SetValue consults to tell a workbook
        // from a SQLite file.
        std::shared_ptr<DataSource> source = state_->connection ? state_->connection->Source() : nullptr;
        if (!source) {
          errorText = kNoConnection;
          return DISP_E_EXCEPTION;
        }
        // The error starts as kMultipleStep, so a put with no argument reports that text.
        std::string error = kMultipleStep;
        if (args.empty() || !rows.SetValue(index_, args[0], *source, error)) {
          errorText = Utf8ToBstr(error);
          return DISP_E_EXCEPTION;
        }
        return S_OK;
      }
      if (!rows.OnRecord()) {
        errorText = Utf8ToBstr(kNoRecord);
        return DISP_E_EXCEPTION;
      }
      // The value waiting for Update; the other two, what the record holds.
      result = (com::SameName(name, "Value") ? rows.At(index_) : rows.Original(index_)).ToVariant();
    } else if (com::SameName(name, "Name")) {
      result = com::Variant::FromText(Utf8ToBstr(f.name));
    } else if (com::SameName(name, "Type")) {
      result = com::Variant::FromInt(f.type);
    } else if (com::SameName(name, "DefinedSize")) {
      result = com::Variant::FromInt(f.definedSize);
    } else if (com::SameName(name, "Attributes")) {
      result = com::Variant::FromInt(f.attributes);
    } else if (com::SameName(name, "ActualSize")) {
      if (!rows.OnRecord()) {
        errorText = Utf8ToBstr(kNoRecord);
        return DISP_E_EXCEPTION;
      }
      const Value& v = rows.At(index_);
      // Null gives 0; text gives its UTF-16 length in bytes, so "abc" gives 6; every other kind
      // gives its definedSize.
      result = com::Variant::FromInt(v.kind == Value::kNull ? 0
                                     : v.kind == Value::kText ? static_cast<int32_t>(Utf8ToBstr(v.text).size() * 2)
                                                              : f.definedSize);
    } else {
      errorText = u"Field 对象没有成员 " + Utf8ToBstr(std::string(name));
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  }

 private:
  std::shared_ptr<RecordsetState> state_;
  int32_t index_;
  int32_t generation_;
};

class FieldsObject : public com::DispatchObject {
 public:
  explicit FieldsObject(std::shared_ptr<RecordsetState> state) : state_(std::move(state)) {}

  HRESULT Invoke(std::string_view name, com::InvokeKind, std::span<const com::Variant> args, com::Variant& result,
                 std::u16string& errorText) override {
    // There is no generation check here: a new Field takes the generation current at that moment.
    if (!state_->rows) {
      errorText = kClosedText;
      return DISP_E_EXCEPTION;
    }
    const Rowset& rows = *state_->rows;
    if (com::SameName(name, "Count")) {
      result = com::Variant::FromInt(static_cast<int32_t>(rows.fields().size()));
      return S_OK;
    }
    if (com::SameName(name, "Item")) {
      int32_t index = -1;
      // Text finds the field by name, case-insensitively; anything else is an index from 0, and a
      // value that is no number becomes -1.
      if (!args.empty() && args[0].type == com::Variant::Type::Text) {
        index = rows.FieldIndex(BstrToUtf8(args[0].text));
      } else if (!args.empty()) {
        index = args[0].AsInt().value_or(-1);
      }
      if (index < 0 || static_cast<size_t>(index) >= rows.fields().size()) {
        errorText = u"在对应所需名称或序数的集合中，未找到项目。";
        return DISP_E_BADINDEX;
      }
      result = com::Variant::FromObject(std::make_shared<FieldObject>(state_, index));
      return S_OK;
    }
    errorText = u"Fields 对象没有成员 " + Utf8ToBstr(std::string(name));
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::shared_ptr<RecordsetState> state_;
};

class Recordset : public com::DispatchObject {
 public:
  Recordset() = default;
  // For rows already open from Execute; generation 1 makes the Fields taken now valid.
  Recordset(std::shared_ptr<ConnectionObject> connection, std::unique_ptr<Rowset> rows) {
    state_->connection = std::move(connection);
    state_->rows = std::move(rows);
    state_->generation = 1;
  }

  HRESULT Invoke(std::string_view name, com::InvokeKind kind, std::span<const com::Variant> args,
                 com::Variant& result, std::u16string& errorText) override {
    using com::Variant;
    const bool put = kind == com::InvokeKind::PropertyPut;
    // An omitted optional argument and an empty variant both count as missing.
    auto arg = [&](size_t i) -> const Variant* { return i < args.size() && !args[i].IsEmpty() ? &args[i] : nullptr; };
    auto fail = [&](std::u16string text, HRESULT hr = DISP_E_EXCEPTION) {
      errorText = std::move(text);
      return hr;
    };
    auto failUtf8 = [&](const std::string& text) { return fail(Utf8ToBstr(text)); };
    // Captured once per call; source is null when closed or with no connection.
    Rowset* rows = state_->rows.get();
    std::shared_ptr<DataSource> source =
        rows && state_->connection ? state_->connection->Source() : std::shared_ptr<DataSource>();
    // A provider's failure to change data, kept in the connection's Errors too.
    auto changeFail = [&](const std::string& text) {
      // Change failures are kept in the connection's Errors as well as returned.
      if (state_->connection) state_->connection->RecordError(Utf8ToBstr(text));
      return failUtf8(text);
    };
    // Leaving a record that has pending changes writes them first, as ADO does.
    auto finishEdit = [&]() -> HRESULT {
      // Edit modes 1 and 2 are written; mode 4, a deleted record, has nothing pending.
      if (!rows || rows->EditMode() == 0 || rows->EditMode() == 4) return S_OK;
      if (!source) return fail(kNoConnection);
      std::string error;
      // The connection's Errors are cleared first, so they describe only this write.
      if (state_->connection) state_->connection->ClearErrors();
      return rows->Update(*source, error) ? S_OK : changeFail(error);
    };

    if (com::SameName(name, "State")) {
      result = Variant::FromInt(rows ? 1 : 0);
      return S_OK;
    }
    if (com::SameName(name, "Open")) return Open(args, errorText);
    if (com::SameName(name, "Sort") || com::SameName(name, "Filter")) {
      bool sort = com::SameName(name, "Sort");
      std::string& pending = sort ? state_->pendingSort : state_->pendingFilter;
      if (!put) {
        // While closed the getter answers the waiting text.
        result = Variant::FromText(Utf8ToBstr(rows ? (sort ? rows->sort() : rows->filter()) : pending));
        return S_OK;
      }
      std::string text = args.empty() ? "" : BstrToUtf8(args[0].AsText().value_or(u""));
      if (!rows) {  // applied when the record set opens
        pending = text;
        return S_OK;
      }
      // A pending edit is written first, because rebuilding the view moves the cursor off it.
      if (HRESULT hr = finishEdit(); FAILED(hr)) return hr;
      std::string error;
      // A rejected sort or filter leaves the one in force unchanged.
      if (!(sort ? rows->SetSort(text, error) : rows->SetFilter(text, error))) return failUtf8(error);
      return S_OK;
    }
    if (com::SameName(name, "PageSize")) {
      if (!put) {
        result = Variant::FromInt(state_->pageSize);
        return S_OK;
      }
      int32_t size = args.empty() ? 0 : args[0].ToInt();
      // Only negative sizes are refused; 0 is kept and changes how PageCount and AbsolutePage
      // answer.
      if (size < 0) return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
      state_->pageSize = size;
      return S_OK;
    }
    if (com::SameName(name, "CursorType") || com::SameName(name, "LockType")) {
      // Answers 3 for get and put alike; a put changes nothing.
      result = Variant::FromInt(3);
      return S_OK;
    }
    if (com::SameName(name, "CursorLocation")) {
      result = Variant::FromInt(3);
      return S_OK;
    }
    if (com::SameName(name, "ActiveConnection")) {
      // Without a connection the result is left as the caller passed it.
      if (state_->connection) result = Variant::FromObject(state_->connection);
      return S_OK;
    }
    if (com::SameName(name, "EditMode")) {
      if (!rows) return fail(kClosedText);
      result = Variant::FromInt(rows->EditMode());
      return S_OK;
    }

    // Every member below needs an open record set.
    if (!rows) return fail(kClosedText);
    std::string error;
    // Members that move the cursor write a pending edit first; if that fails the cursor does not
    // move.
    const bool repositions = com::SameName(name, "MoveFirst") || com::SameName(name, "MoveLast") ||
                             com::SameName(name, "MoveNext") || com::SameName(name, "MovePrevious") ||
                             com::SameName(name, "Move") || com::SameName(name, "Find") ||
                             (put && (com::SameName(name, "AbsolutePage") || com::SameName(name, "AbsolutePosition")));
    if (repositions)
      if (HRESULT hr = finishEdit(); FAILED(hr)) return hr;
    if (com::SameName(name, "Close")) {
      // Pending changes are neither written nor dropped silently.
      if (rows->EditMode() == 1 || rows->EditMode() == 2) return fail(kNotInThisContext);
      state_->rows.reset();
      // Raising the generation makes every Field taken before the close fail.
      state_->generation++;
    } else if (com::SameName(name, "RecordCount")) {
      result = Variant::FromInt(rows->Count());
    } else if (com::SameName(name, "BOF")) {
      result = Variant::FromBool(rows->Bof());
    } else if (com::SameName(name, "EOF")) {
      result = Variant::FromBool(rows->Eof());
    } else if (com::SameName(name, "Fields")) {
      // rs.Fields("name") or rs.Fields(0) is routed through a temporary Fields object on the same
      // state.
      if (const Variant* which = arg(0)) {  // rs.Fields("name") is rs.Fields.Item("name")
        FieldsObject fields(state_);
        return fields.Invoke("Item", com::InvokeKind::PropertyGet, std::span<const Variant>(which, 1), result,
                             errorText);
      }
      result = Variant::FromObject(std::make_shared<FieldsObject>(state_));
    } else if (com::SameName(name, "MoveFirst")) {
      if (!rows->MoveFirst(error)) return failUtf8(error);
    } else if (com::SameName(name, "MoveLast")) {
      if (!rows->MoveLast(error)) return failUtf8(error);
    } else if (com::SameName(name, "MoveNext")) {
      if (!rows->MoveNext(error)) return failUtf8(error);
    } else if (com::SameName(name, "MovePrevious")) {
      if (!rows->MovePrevious(error)) return failUtf8(error);
    } else if (com::SameName(name, "Move")) {
      int32_t count = arg(0) ? arg(0)->ToInt() : 0;
      int32_t start = arg(1) ? arg(1)->ToInt() : 0;
      // Only the start values 0, 1 and 2 are accepted.
      if (start < 0 || start > 2) return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
      if (!rows->Move(count, start, error)) return failUtf8(error);
    } else if (com::SameName(name, "Find")) {
      // Find's arguments are criteria, skip, direction (default 1, forward) and a start given as a
      // position from 1.
      std::string criteria = arg(0) ? BstrToUtf8(arg(0)->AsText().value_or(u"")) : "";
      int32_t skip = arg(1) ? arg(1)->ToInt() : 0;
      int32_t direction = arg(2) ? arg(2)->ToInt() : 1;
      if (const Variant* start = arg(3)) {
        int32_t s = start->ToInt();  // a bookmark: the record's position from 1
        // SetPosition clamps, so a start of 0 gives BOF and Find then fails for want of a current
        // record.
        rows->SetPosition(s - 1);
      }
      if (!rows->Find(criteria, skip, direction, error)) return failUtf8(error);
    } else if (com::SameName(name, "PageCount")) {
      int32_t size = state_->pageSize;
      // Pages round up: 25 records with size 10 give (25 + 9) / 10 = 3; size 0 gives -1.
      result = Variant::FromInt(size > 0 ? (rows->Count() + size - 1) / size : -1);
    } else if (com::SameName(name, "AbsolutePage")) {
      int32_t size = state_->pageSize > 0 ? state_->pageSize : 1;
      if (!put) {
        // -2 at BOF, -3 at EOF; otherwise position 24 with size 10 gives page 24 / 10 + 1 = 3.
        result = Variant::FromInt(rows->Bof() ? -2 : rows->Eof() ? -3 : rows->Position() / size + 1);
      } else {
        int32_t page = args.empty() ? 0 : args[0].ToInt();
        // Page n begins at (n - 1) * size, computed in 64 bits: with 25 records page 3 begins at
        // 20, while page 4 would begin at 30 and is refused.
        int64_t first = static_cast<int64_t>(page - 1) * size;
        if (page < 1 || first >= rows->Count())
          return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
        rows->SetPosition(static_cast<int32_t>(first));
      }
    } else if (com::SameName(name, "AbsolutePosition")) {
      if (!put) {
        // Position counts from 1, with the same -2 and -3 at BOF and EOF.
        result = Variant::FromInt(rows->Bof() ? -2 : rows->Eof() ? -3 : rows->Position() + 1);
      } else {
        int32_t p = args.empty() ? 0 : args[0].ToInt();
        if (p < 1 || p > rows->Count()) return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
        rows->SetPosition(p - 1);
      }
    } else if (com::SameName(name, "AddNew") || com::SameName(name, "Update") || com::SameName(name, "UpdateBatch")) {
      if (!source) return fail(kNoConnection);
      if (state_->connection) state_->connection->ClearErrors();
      // Rowset::AddNew writes any pending edit before adding the new record.
      if (com::SameName(name, "AddNew") && !rows->AddNew(*source, error)) return changeFail(error);
      // AddNew or Update given a field and its value sets it and writes the record.
      if (const Variant* field = arg(0)) {
        int32_t index = field->type == Variant::Type::Text ? rows->FieldIndex(BstrToUtf8(field->text))
                                                           : field->AsInt().value_or(-1);
        if (index < 0 || static_cast<size_t>(index) >= rows->fields().size())
          return fail(u"在对应所需名称或序数的集合中，未找到项目。", DISP_E_BADINDEX);
        if (!rows->SetValue(index, args.size() > 1 ? args[1] : Variant::Null(), *source, error)) return changeFail(error);
      } else if (com::SameName(name, "AddNew")) {
        // AddNew without arguments leaves the new record pending for field puts and a later
        // Update.
        return S_OK;
      }
      // Update and UpdateBatch without arguments write whatever is pending; with nothing pending
      // they succeed.
      if (!rows->Update(*source, error)) return changeFail(error);
    } else if (com::SameName(name, "CancelUpdate") || com::SameName(name, "CancelBatch")) {
      rows->CancelUpdate();
    } else if (com::SameName(name, "Delete")) {
      if (!source) return fail(kNoConnection);
      if (state_->connection) state_->connection->ClearErrors();
      // affect defaults to 1, the current record, and must be 1 to 4.
      int32_t affect = arg(0) ? arg(0)->ToInt() : 1;
      if (affect < 1 || affect > 4)
        return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
      if (!rows->Delete(*source, affect, error)) return changeFail(error);
    } else if (com::SameName(name, "Save")) {
      std::string gbkPath = arg(0) ? arg(0)->ToGbk() : "";
      int32_t format = arg(1) ? arg(1)->ToInt() : 0;
      // Only format 1, XML, is written.
      if (format != 1) return fail(u"只能以 XML 格式保存记录集。");
      if (gbkPath.empty()) return fail(u"未指定保存的文件。");
      // An existing file is never overwritten.
      if (PathFileExistsA(gbkPath.c_str())) return fail(u"文件已存在。");
      std::ofstream out(win32::NativePath(gbkPath), std::ios::binary);
      out << rows->ToXml();
      out.close();
      // Closing flushes the stream, so a failed write shows in the stream state checked here.
      if (!out) return fail(u"无法写入文件。");
    } else {
      return fail(u"Recordset 对象没有成员 " + Utf8ToBstr(std::string(name)), DISP_E_MEMBERNOTFOUND);
    }
    return S_OK;
  }

 private:
  HRESULT Open(std::span<const com::Variant> args, std::u16string& errorText) {
    // An open record set must be closed before it is opened again.
    if (state_->rows) {
      errorText = kOpenText;
      return DISP_E_EXCEPTION;
    }
    std::shared_ptr<ConnectionObject> connection;
    // The second argument must be a connection object with an open data source; a connection
    // string is not accepted.
    if (args.size() > 1 && args[1].type == com::Variant::Type::Object)
      connection = std::dynamic_pointer_cast<ConnectionObject>(args[1].object);
    if (!connection || !connection->Source()) {
      errorText = u"连接无法用于执行此操作。在此上下文中它可能已被关闭或无效。";
      return DISP_E_EXCEPTION;
    }
    connection->ClearErrors();
    std::string sql = args.empty() ? "" : BstrToUtf8(args[0].AsText().value_or(u""));
    auto rows = std::make_unique<Rowset>();
    std::string error;
    // Query errors are returned and also kept in the connection's Errors.
    if (!rows->Query(connection->Source()->db(), sql, error)) {
      errorText = Utf8ToBstr(error);
      connection->RecordError(errorText);
      return DISP_E_EXCEPTION;
    }
    // Sort and Filter written before the open apply to the rows now.
    if ((!state_->pendingSort.empty() && !rows->SetSort(state_->pendingSort, error)) ||
        (!state_->pendingFilter.empty() && !rows->SetFilter(state_->pendingFilter, error))) {
      errorText = Utf8ToBstr(error);
      connection->RecordError(errorText);
      return DISP_E_EXCEPTION;
    }
    state_->pendingSort.clear();
    state_->pendingFilter.clear();
    // Only a fully successful open replaces state, and raising the generation invalidates any
    // Fields taken while closed.
    state_->rows = std::move(rows);
    state_->connection = std::move(connection);
    state_->generation++;
    return S_OK;
  }

  std::shared_ptr<RecordsetState> state_ = std::make_shared<RecordsetState>();
};

}  // namespace

com::ObjectRef NewOpenRecordset(std::shared_ptr<ConnectionObject> connection, std::unique_ptr<Rowset> rows) {
  // Rows returned this way can be read, moved and filtered but never changed.
  rows->SetReadOnly();  // what Execute returns is read-only, as ADO's is
  return std::make_shared<Recordset>(std::move(connection), std::move(rows));
}

// Closed until Open supplies a query and a connection.
com::ObjectRef MakeRecordset() { return std::make_shared<Recordset>(); }

}  // namespace ado
