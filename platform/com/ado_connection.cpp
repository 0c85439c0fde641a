// "ADODB.Connection": a connection to a workbook through the Excel provider
// (Jet 4.0 / ACE 12.0 connection strings). The workbook is read once at Open
// through libxl.dll into an in-memory SQLite database, one table per sheet.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/com/ado_data.h"
#include "platform/com/ado_components.h"
#include "platform/regular_file.h"
#include "platform/sqlite/sqlite_policy.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"

namespace ado {
namespace {

// ---- libxl.dll, bound by export name like every caller of it ------------------

struct XlApi {
  // Book and sheet handles travel as plain 32-bit values; the A-suffixed exports take and return
  // narrow texts, which this file treats as GBK.
  uint32_t (*createBook)();
  uint32_t (*createXmlBook)();
  int (*load)(uint32_t, const char*);
  const char* (*errorMessage)(uint32_t);
  int (*sheetCount)(uint32_t);
  uint32_t (*getSheet)(uint32_t, int);
  const char* (*sheetName)(uint32_t, int);
  int (*isDate1904)(uint32_t);
  void (*release)(uint32_t);
  int (*firstRow)(uint32_t);
  int (*lastRow)(uint32_t);
  int (*firstCol)(uint32_t);
  int (*lastCol)(uint32_t);
  int (*cellType)(uint32_t, int, int);
  const char* (*readStr)(uint32_t, int, int, uint32_t*);
  double (*readNum)(uint32_t, int, int, uint32_t*);
  int (*readBool)(uint32_t, int, int, uint32_t*);
  int (*isDate)(uint32_t, int, int);
  int (*nextCell)(uint32_t, int*, int*);
};

// Stores the export of that name in fn, cast to fn's own pointer type, so each XlApi field binds
// with one call.
template <typename Fn>
void Bind(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(win32::BindExport("libxl.dll", name));
}

// Binds every export once, on first use, into a function-local static; C++ runs that
// initialization only once even with concurrent callers, and later calls return the same table.
const XlApi& Xl() {
  static const XlApi api = [] {
    XlApi a{};
    Bind(a.createBook, "xlCreateBookCA");
    Bind(a.createXmlBook, "xlCreateXMLBookCA");
    Bind(a.load, "xlBookLoadA");
    Bind(a.errorMessage, "xlBookErrorMessageA");
    Bind(a.sheetCount, "xlBookSheetCountA");
    Bind(a.getSheet, "xlBookGetSheetA");
    Bind(a.sheetName, "xlBookGetSheetNameA");
    Bind(a.isDate1904, "xlBookIsDate1904A");
    Bind(a.release, "xlBookReleaseA");
    Bind(a.firstRow, "xlSheetFirstRowA");
    Bind(a.lastRow, "xlSheetLastRowA");
    Bind(a.firstCol, "xlSheetFirstColA");
    Bind(a.lastCol, "xlSheetLastColA");
    Bind(a.cellType, "xlSheetCellTypeA");
    Bind(a.readStr, "xlSheetReadStrA");
    Bind(a.readNum, "xlSheetReadNumA");
    Bind(a.readBool, "xlSheetReadBoolA");
    Bind(a.isDate, "xlSheetIsDateA");
    Bind(a.nextCell, "xlSheetNextCellA");
    return a;
  }();
  return api;
}

// Cell type codes as xlSheetCellTypeA returns them; ReadCell maps number, string and boolean, and
// every other code reads as Null.
enum { kCellEmpty = 0, kCellNumber = 1, kCellString = 2, kCellBoolean = 3, kCellBlank = 4, kCellError = 5 };

using sqlite_policy::QuoteIdentifier;

// Renders a number with up to 15 significant digits, so 2023 gives "2023" and 0.5 gives "0.5";
// used for header cells that hold numbers.
std::string NumberText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

// Turns one stored cell into a Value; a Value left as constructed is the Null that the default
// case returns.
Value ReadCell(const XlApi& xl, uint32_t sheet, int row, int col, bool date1904) {
  Value v;
  switch (xl.cellType(sheet, row, col)) {
    case kCellNumber:
      v.number = xl.readNum(sheet, row, col, nullptr);
      // A number cell with a date format becomes kDate; in a 1904-based book a stored 0 becomes
      // 1462.
      v.kind = xl.isDate(sheet, row, col) ? Value::kDate : Value::kNumber;
      // Dates count from 30 December 1899 here, from 1 January 1904 there.
      if (v.kind == Value::kDate && date1904) v.number += 1462;
      break;
    case kCellString:
      // An empty text is no value: a formula not calculated yet has one.
      if (const char* s = xl.readStr(sheet, row, col, nullptr); s && *s) {
        // The library's GBK text is stored as UTF-8, the form SQLite and Utf8ToBstr work in.
        v.kind = Value::kText;
        v.text = win32::GbkToUtf8(s);
      }
      break;
    case kCellBoolean:
      v.kind = Value::kBool;
      // A logical is kept in number as 1 or 0, which ToVariant turns back into a Bool.
      v.number = xl.readBool(sheet, row, col, nullptr) ? 1 : 0;
      break;
    default:  // empty, blank and error cells read as Null
      break;
  }
  return v;
}

// The kind most cells of the column hold; text when nothing stands out.
Value::Kind ColumnKind(const std::vector<std::vector<Value>>& rows, size_t col) {
  // One counter per Value kind, indexed by the kind itself; Null cells are counted but never
  // chosen, since only number, date and logical can replace text.
  int counts[5] = {0, 0, 0, 0, 0};
  // Every row must already hold a Value at col; LoadSheet widens each record to the full column
  // count before this runs.
  for (const auto& row : rows) counts[row[col].kind]++;
  // Text wins ties: a kind replaces the best only with strictly more cells, so 2 numbers and 2
  // texts give text, and 3 numbers and 3 dates give number.
  Value::Kind best = Value::kText;
  for (Value::Kind k : {Value::kNumber, Value::kDate, Value::kBool})
    if (counts[k] > counts[best]) best = k;
  return best;
}

// Column types carry the ADO type first; "BLOB" gives them no affinity, so
// SQLite stores every cell as it was read ("007" stays a text in a number
// column, 2023 a number in a text column).
const char* DeclaredType(const std::vector<std::vector<Value>>& rows, size_t col, Value::Kind kind) {
  switch (kind) {
    case Value::kNumber: return "DOUBLE BLOB";
    case Value::kDate: return "DATETIME BLOB";
    case Value::kBool: return "BIT BLOB";
    default: break;
  }
  // Lengths are UTF-8 bytes: one text longer than 255 bytes in any row makes the whole column
  // MEMO.
  for (const auto& row : rows)
    if (row[col].kind == Value::kText && row[col].text.size() > 255) return "MEMO BLOB";
  return "WSTR BLOB";
}

// Column names from the header texts: an empty one is F<n>, a repeated one
// (SQLite compares names without case) gets the next free number. Linear:
// each name remembers the number its repeats go on from.
std::vector<std::string> ColumnNames(const std::vector<std::string>& headers) {
  // Headers "Name", "name", "", "NAME" give Name, name1, F3, NAME2: the second finds "name" taken
  // and starts at 1, the fourth goes on from the stored 2.
  std::vector<std::string> names;
  names.reserve(headers.size());
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> nextNumber;
  // Folds ASCII letters only; other bytes pass unchanged.
  auto fold = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  for (size_t c = 0; c < headers.size(); ++c) {
    std::string name = headers[c].empty() ? "F" + std::to_string(c + 1) : headers[c];
    std::string unique = name;
    if (taken.count(fold(unique))) {
      // Keyed by the folded base name, so Name and NAME share one counter; a generated name
      // already taken, such as a real header "name1", is skipped by the loop.
      int& n = nextNumber[fold(name)];
      if (n == 0) n = 1;
      do unique = name + std::to_string(n++);
      while (taken.count(fold(unique)));
    }
    // The chosen name is reserved in folded form, so a later header equal to it without case is
    // renumbered.
    taken.insert(fold(unique));
    names.push_back(std::move(unique));
  }
  return names;
}

// Reads a sheet's stored cells (never the empty ones of its used range,
// which the library has already counted against its budget) into a table.
bool LoadSheet(sqlite3* db, const XlApi& xl, uint32_t sheet, const std::string& tableName, bool header,
               bool date1904, std::string& error) {
  // lastRow and lastCol are used as bounds one past the last row and column; raising them to the
  // first keeps an empty sheet at zero rows.
  int firstRow = xl.firstRow(sheet), lastRow = xl.lastRow(sheet);
  int firstCol = xl.firstCol(sheet), lastCol = xl.lastCol(sheet);
  if (lastRow < firstRow) lastRow = firstRow;
  if (lastCol < firstCol) lastCol = firstCol;
  // An empty range still gets one column, so CREATE TABLE always has a column to declare.
  size_t columns = static_cast<size_t>(std::max(1, lastCol - firstCol));
  // With a header, firstRow 0 and lastRow 5 give dataRow 1 and four record slots, and a cell in
  // row 3 lands in rows[2].
  int dataRow = header ? firstRow + 1 : firstRow;

  std::vector<std::string> headers(columns);
  std::vector<std::vector<Value>> rows(static_cast<size_t>(std::max(0, lastRow - dataRow)));
  // Starting at -1, -1 lets nextCell report the first stored cell; reported cells outside the used
  // range are skipped.
  int row = -1, col = -1;
  while (xl.nextCell(sheet, &row, &col)) {
    if (row < firstRow || row >= lastRow || col < firstCol || col >= lastCol) continue;
    Value v = ReadCell(xl, sheet, row, col, date1904);
    size_t c = static_cast<size_t>(col - firstCol);
    // Header cells never become records: a text gives its name, a number or date its digits, and a
    // Null cell leaves the name empty for ColumnNames to fill.
    if (header && row == firstRow) {
      if (v.kind == Value::kText) headers[c] = v.text;
      else if (v.kind != Value::kNull) headers[c] = NumberText(v.number);
      continue;
    }
    if (v.kind == Value::kNull) continue;
    auto& record = rows[static_cast<size_t>(row - dataRow)];
    if (record.empty()) record.resize(columns);
    record[c] = std::move(v);
  }
  std::vector<std::string> names = ColumnNames(headers);
  // Formatted but empty rows at the end of the sheet are no records.
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // Empty rows between records stay and are widened, each becoming a record of Nulls.
  for (auto& record : rows)
    if (record.empty()) record.resize(columns);

  // The CREATE statement and the insert with one ? per column are built in the same loop, so their
  // column counts match.
  std::string create = "CREATE TABLE " + QuoteIdentifier(tableName) + " (";
  std::string insert = "INSERT INTO " + QuoteIdentifier(tableName) + " VALUES (";
  std::vector<Value::Kind> kinds(columns);
  for (size_t c = 0; c < columns; ++c) {
    kinds[c] = ColumnKind(rows, c);
    create += (c ? ", " : "") + QuoteIdentifier(names[c]) + " " + DeclaredType(rows, c, kinds[c]);
    insert += c ? ",?" : "?";
  }
  create += ")";
  insert += ")";
  char* message = nullptr;
  // A failure puts SQLite's message into error and fails the whole workbook load; the message
  // buffer is freed with sqlite3_free.
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "CREATE TABLE failed";
    sqlite3_free(message);
    return false;
  }
  // One prepared insert serves every record: bind, step, then reset for the next row.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  bool ok = true;
  for (const auto& row : rows) {
    for (size_t c = 0; c < columns; ++c) {
      int i = static_cast<int>(c) + 1;
      // A number reads back as a number from a text column too; any other
      // numeric kind its column does not tell is tagged.
      BindStoredValue(st, i, row[c], true, kinds[c]);
    }
    // The first failing insert ends the loop; the finalize below runs on both paths.
    if (sqlite3_step(st) != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      ok = false;
      break;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return ok;
}

// ---- connection strings ---------------------------------------------------------

std::string Lower(std::string s) {
  // ASCII-only lowering for keywords and provider names.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips spaces, tabs and line ends from both ends; an all-blank text gives "".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Keywords of a connection string, lower-case. A part without "=" belongs to
// the value before it (a path may hold ";"); a value in double quotes runs to
// its closing quote.
std::map<std::string, std::string> ParseConnectionString(const std::string& text) {
  // For Data Source=C:\a;b.xls;Extended Properties="Excel 8.0;HDR=No" the map holds data source
  // C:\a;b.xls and extended properties Excel 8.0;HDR=No: the part b.xls has no = and joins the
  // previous value.
  std::map<std::string, std::string> out;
  std::string lastKey;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(';', i);
    std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    size_t eq = part.find('=');
    if (eq == std::string::npos) {
      // A blank part, such as the empty tail after a final semicolon, is dropped.
      if (!lastKey.empty() && !Trim(part).empty()) out[lastKey] += ";" + part;
    } else {
      // Keys are trimmed and lowered, so " Data Source " and "DATA SOURCE" name one entry; a
      // repeated key keeps its last value.
      lastKey = Lower(Trim(part.substr(0, eq)));
      std::string value = part.substr(eq + 1);
      std::string trimmed = Trim(value);
      if (!trimmed.empty() && trimmed[0] == '"') {
        // The quoted value is taken from the full text, not the part, so semicolons inside the
        // quotes survive; an unclosed quote runs to the end of the text.
        size_t start = text.find('"', i + eq + 1);
        size_t close = text.find('"', start + 1);
        if (close == std::string::npos) close = text.size();
        out[lastKey] = text.substr(start + 1, close - start - 1);
        // Scanning resumes at the first semicolon after the closing quote.
        end = text.find(';', close);
      } else {
        out[lastKey] = value;
      }
    }
    if (end == std::string::npos) break;
    i = end + 1;
  }
  for (auto& [key, value] : out) {
    // Only the path keeps inner blanks as given; its ends are trimmed too.
    value = Trim(value);
  }
  return out;
}

// kClosedText answers an operation made while closed, kOpenText one made while open.
const char16_t kClosedText[] = u"对象关闭时，不允许操作。";
const char16_t kOpenText[] = u"对象打开时，不允许操作。";

// ---- the Errors collection --------------------------------------------------------

class ErrorObject : public com::DispatchObject {
 public:
  // One Errors entry: the recorded description plus fixed values for its other members.
  explicit ErrorObject(std::u16string description) : description_(std::move(description)) {}
  HRESULT Invoke(std::string_view name, com::InvokeKind, std::span<const com::Variant>, com::Variant& result,
                 std::u16string& errorText) override {
    // Number always reports E_FAIL as a signed 32-bit value.
    if (com::SameName(name, "Description")) result = com::Variant::FromText(description_);
    else if (com::SameName(name, "Number")) result = com::Variant::FromInt(static_cast<int32_t>(E_FAIL));
    else if (com::SameName(name, "Source")) result = com::Variant::FromText(u"ADODB.Connection");
    else if (com::SameName(name, "NativeError")) result = com::Variant::FromInt(0);
    else if (com::SameName(name, "SQLState")) result = com::Variant::FromText(u"");
    else {
      errorText = u"Error 对象没有成员 " + Utf8ToBstr(std::string(name));
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  }

 private:
  std::u16string description_;
};

class ErrorsObject : public com::DispatchObject {
 public:
  // Shares the connection's list instead of copying it, so Clear here empties the connection's
  // errors and later errors show through an Errors object obtained earlier.
  explicit ErrorsObject(std::shared_ptr<std::vector<std::u16string>> errors) : errors_(std::move(errors)) {}
  HRESULT Invoke(std::string_view name, com::InvokeKind, std::span<const com::Variant> args, com::Variant& result,
                 std::u16string& errorText) override {
    if (com::SameName(name, "Count")) {
      result = com::Variant::FromInt(static_cast<int32_t>(errors_->size()));
      return S_OK;
    }
    if (com::SameName(name, "Clear")) {
      errors_->clear();
      return S_OK;
    }
    if (com::SameName(name, "Item")) {
      // Item takes a zero-based index: with two errors, 0 and 1 work, while 2, a negative, a
      // missing or a non-integer argument give DISP_E_BADINDEX.
      std::optional<int32_t> index = args.empty() ? std::nullopt : args[0].AsInt();
      if (!index || *index < 0 || static_cast<size_t>(*index) >= errors_->size()) {
        errorText = u"在对应所需名称或序数的集合中，未找到项目。";
        return DISP_E_BADINDEX;
      }
      // Each Item call builds a new ErrorObject with its own copy of the description.
      result = com::Variant::FromObject(std::make_shared<ErrorObject>((*errors_)[static_cast<size_t>(*index)]));
      return S_OK;
    }
    errorText = u"Errors 对象没有成员 " + Utf8ToBstr(std::string(name));
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::shared_ptr<std::vector<std::u16string>> errors_;
};

// ---- the connection -----------------------------------------------------------------

class Connection : public ConnectionObject, public std::enable_shared_from_this<Connection> {
 public:
  // Null while the connection is closed.
  std::shared_ptr<DataSource> Source() const override { return source_; }
  void RecordError(const std::u16string& description) override { errors_->push_back(description); }
  void ClearErrors() override { errors_->clear(); }

  HRESULT Invoke(std::string_view name, com::InvokeKind kind, std::span<const com::Variant> args,
                 com::Variant& result, std::u16string& errorText) override {
    using com::InvokeKind;
    using com::Variant;
    const bool put = kind == InvokeKind::PropertyPut;
    // An argument counts as given only when present and not Empty, so callers test the pointer.
    auto arg = [&](size_t i) -> const Variant* {
      return i < args.size() && !args[i].IsEmpty() ? &args[i] : nullptr;
    };
    // fail sets the message and returns the code, DISP_E_EXCEPTION by default; providerFail also
    // appends the message to Errors.
    auto fail = [&](std::u16string text, HRESULT hr = DISP_E_EXCEPTION) {
      errorText = text;
      return hr;
    };
    auto providerFail = [&](std::u16string text) {
      RecordError(text);
      return fail(std::move(text));
    };

    if (com::SameName(name, "State")) {
      result = Variant::FromInt(source_ ? 1 : 0);
    } else if (com::SameName(name, "Open")) {
      // Open while open fails without touching Errors; otherwise Errors is emptied and a given
      // connection string replaces the stored one before OpenSource parses it.
      if (source_) return fail(kOpenText);
      ClearErrors();
      if (const Variant* s = arg(0)) connectionString_ = BstrToUtf8(s->AsText().value_or(u""));
      return OpenSource(errorText);
    } else if (com::SameName(name, "Close")) {
      if (!source_) return fail(kClosedText);
      // Drops this connection's hold on the DataSource and forgets the transaction count; the
      // database closes once no other owner of the DataSource remains.
      source_.reset();
      transactionLevel_ = 0;
    } else if (com::SameName(name, "Execute")) {
      if (!source_) return fail(kClosedText);
      ClearErrors();
      const Variant* sql = arg(0);
      auto rows = std::make_unique<Rowset>();
      std::string error;
      // A missing command or failed query is recorded in Errors; an empty message from Query falls
      // back to the empty-command text.
      if (!sql || !rows->Query(source_->db(), BstrToUtf8(sql->AsText().value_or(u"")), error))
        return providerFail(Utf8ToBstr(error.empty() ? "命令文本为空。" : error));
      recordsAffected_ = -1;  // queries affect no records
      // shared_from_this needs the connection to be owned by a shared_ptr, which MakeConnection
      // ensures.
      result = Variant::FromObject(NewOpenRecordset(shared_from_this(), std::move(rows)));
    } else if (com::SameName(name, "RecordsAffected")) {
      // The out argument of Execute, readable after the call.
      result = Variant::FromInt(recordsAffected_);
    } else if (com::SameName(name, "CursorLocation")) {
      if (!put) {
        result = Variant::FromInt(cursorLocation_);
      } else {
        int32_t v = args.empty() ? 0 : args[0].ToInt();
        // Only 2 and 3 are accepted; anything else, including a missing argument read as 0, gives
        // E_INVALIDARG and keeps the old value.
        if (v != 2 && v != 3) return fail(u"参数类型不正确，或不在可以接受的范围之内，或与其他参数冲突。", E_INVALIDARG);
        cursorLocation_ = v;
      }
    } else if (com::SameName(name, "ConnectionString")) {
      if (!put) {
        result = Variant::FromText(Utf8ToBstr(connectionString_));
      } else {
        // ConnectionString, Mode, ConnectionTimeout and Provider can be set only while closed;
        // CommandTimeout can change at any time.
        if (source_) return fail(kOpenText);
        connectionString_ = BstrToUtf8(args.empty() ? u"" : args[0].AsText().value_or(u""));
      }
    } else if (com::SameName(name, "Mode")) {
      if (!put) {
        result = Variant::FromInt(mode_);
      } else {
        if (source_) return fail(kOpenText);
        mode_ = args.empty() ? 0 : args[0].ToInt();
      }
    } else if (com::SameName(name, "ConnectionTimeout")) {
      if (!put) {
        result = Variant::FromInt(connectionTimeout_);
      } else {
        if (source_) return fail(kOpenText);
        connectionTimeout_ = args.empty() ? 0 : args[0].ToInt();
      }
    } else if (com::SameName(name, "CommandTimeout")) {
      if (!put) result = Variant::FromInt(commandTimeout_);
      else commandTimeout_ = args.empty() ? 0 : args[0].ToInt();
    } else if (com::SameName(name, "Provider")) {
      if (!put) {
        result = Variant::FromText(Utf8ToBstr(provider_));
      } else {
        if (source_) return fail(kOpenText);
        provider_ = BstrToUtf8(args.empty() ? u"" : args[0].AsText().value_or(u""));
      }
    } else if (com::SameName(name, "Version")) {
      result = Variant::FromText(u"6.1");
    } else if (com::SameName(name, "Errors")) {
      // Each read returns a fresh wrapper over the same shared list.
      result = Variant::FromObject(std::make_shared<ErrorsObject>(errors_));
    } else if (com::SameName(name, "BeginTrans")) {
      if (!source_) return fail(kClosedText);
      // A SQLite file's changes wait for CommitTrans; a workbook's are
      // written at each Update and cannot be taken back.
      if (!source_->IsWorkbook() && sqlite3_exec(source_->db(), "SAVEPOINT ado_trans", nullptr, nullptr, nullptr) != SQLITE_OK)
        return providerFail(Utf8ToBstr(sqlite3_errmsg(source_->db())));
      // Returns the new nesting level, 1 for the first call; on a SQLite file each level is its
      // own savepoint of the same name.
      result = Variant::FromInt(++transactionLevel_);
    } else if (com::SameName(name, "CommitTrans") || com::SameName(name, "RollbackTrans")) {
      if (!source_) return fail(kClosedText);
      // Commit or rollback without an open BeginTrans is a provider error recorded in Errors.
      if (transactionLevel_ == 0) return providerFail(u"没有活动的事务。");
      if (!source_->IsWorkbook()) {
        // RELEASE and ROLLBACK TO act on the most recent ado_trans savepoint, so nested levels
        // unwind innermost first; rollback then releases the undone savepoint.
        const char* sql = com::SameName(name, "CommitTrans") ? "RELEASE ado_trans"
                                                               : "ROLLBACK TO ado_trans; RELEASE ado_trans";
        if (sqlite3_exec(source_->db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
          return providerFail(Utf8ToBstr(sqlite3_errmsg(source_->db())));
      }
      // The level drops only after the savepoint statement succeeded; for a workbook only this
      // counter changes.
      --transactionLevel_;
    } else {
      return fail(u"Connection 对象没有成员 " + Utf8ToBstr(std::string(name)), DISP_E_MEMBERNOTFOUND);
    }
    return S_OK;
  }

 private:
  HRESULT OpenSource(std::u16string& errorText) {
    // A provider in the string wins over the Provider property, whose default MSDASQL sends a
    // string without one down the ODBC path.
    auto keys = ParseConnectionString(connectionString_);
    std::string provider = keys.count("provider") ? keys["provider"] : provider_;
    std::string lowerProvider = Lower(provider);
    // Extended properties are lowered once so the excel and hdr=no tests ignore case.
    std::string props = Lower(keys["extended properties"]);
    auto providerFail = [&](const std::string& text) {
      errorText = Utf8ToBstr(text);
      RecordError(errorText);
      return DISP_E_EXCEPTION;
    };
    const char* onlyThese = "只能打开 Excel 工作簿（.xls、.xlsx）和 SQLite 数据库。";
    // ODBC (MSDASQL, the default provider): the driver names the source.
    std::string driver = keys["driver"];
    // A driver may also come as Extended Properties="Driver=..."; its name is cut from the
    // unlowered value to keep its case.
    if (driver.empty() && props.rfind("driver=", 0) == 0) driver = keys["extended properties"].substr(7);
    // The ODBC path is taken for an MSDASQL provider or whenever a driver is named, and accepts
    // only a driver name containing sqlite3.
    if (lowerProvider.rfind("msdasql", 0) == 0 || !driver.empty()) {
      std::string lowerDriver = Lower(driver);
      if (lowerDriver.find("sqlite3") == std::string::npos)
        return providerFail("不支持的 ODBC 驱动程序“" + driver + "”：" + onlyThese);
      std::string path = keys["database"];
      if (path.empty()) return providerFail("未指定数据源。");
      // The UTF-8 path is turned into GBK for the ANSI existence test and for DataSource.
      std::string gbkPath = com::BstrToGbk(Utf8ToBstr(path));
      if (!PathFileExistsA(gbkPath.c_str())) return providerFail("找不到文件“" + path + "”。");
      auto source = std::make_shared<DataSource>();
      std::string error;
      if (!source->OpenSqlite(gbkPath, error)) return providerFail("无法打开数据库“" + path + "”：" + error);
      // source_ and provider_ change only on success, so a failed Open leaves the connection
      // closed with its old provider.
      source_ = source;
      provider_ = provider;
      return S_OK;
    }
    // Jet and ACE names match by prefix, so text after them in the provider name is accepted.
    bool jetOrAce = lowerProvider.rfind("microsoft.jet.oledb.4.0", 0) == 0 || lowerProvider.rfind("microsoft.ace.oledb.12.0", 0) == 0;
    if (!jetOrAce) return providerFail("不支持的提供程序“" + provider + "”：" + onlyThese);
    // Jet or ACE without Excel extended properties means an Access database, which is refused.
    if (props.rfind("excel", 0) != 0) return providerFail(std::string("无法打开 Access 数据库：") + onlyThese);
    std::string path = keys["data source"];
    if (path.empty()) return providerFail("未指定数据源。");
    // HDR=No: no column-name row; the columns are F1, F2, ...
    bool header = props.find("hdr=no") == std::string::npos;

    std::string gbkPath = com::BstrToGbk(Utf8ToBstr(path));
    if (!PathFileExistsA(gbkPath.c_str())) return providerFail("找不到文件“" + path + "”。");
    auto source = std::make_shared<DataSource>();
    std::string error;
    // Any workbook load failure carries the format message followed by the loader's detail.
    if (!source->LoadWorkbook(gbkPath, header, error)) return providerFail("外部表不是预期的格式：" + error);
    source_ = source;
    provider_ = provider;
    return S_OK;
  }

  std::shared_ptr<DataSource> source_;
  std::shared_ptr<std::vector<std::u16string>> errors_ = std::make_shared<std::vector<std::u16string>>();
  std::string connectionString_;
  std::string provider_ = "MSDASQL";
  int32_t cursorLocation_ = 2;
  int32_t mode_ = 0;
  int32_t connectionTimeout_ = 15;
  int32_t commandTimeout_ = 30;
  int32_t transactionLevel_ = 0;
  int32_t recordsAffected_ = 0;
};

// Factory for ADODB.Connection; make_shared here is what lets Execute use shared_from_this.
com::ObjectRef MakeConnection() { return std::make_shared<Connection>(); }

// The first n bytes of a file; "" when it is shorter or cannot be read.
// Only a regular file has one: a FIFO or a device is no data source and is
// not waited for.
std::string FileHead(const std::string& nativePath, size_t n, bool* regular = nullptr) {
  std::string head;
  regular_file::Result r = regular_file::Read(nativePath, n, head, false);
  if (regular) *regular = r != regular_file::Result::kNotRegular;
  // A short read clears the head, so a file smaller than n bytes never matches a signature.
  if (head.size() != n) head.clear();
  return head;
}

const char kNotRegular[] = "不是普通文件（管道、设备或文件夹不能作为数据源）";

}  // namespace

// ---- shared helpers -----------------------------------------------------------------

bool TranslateProviderSql(const std::string& sql, std::string& out, std::string& error) {
  // Quoted literals and names pass through untouched, and each [name] becomes QuoteIdentifier's
  // form, so SELECT * FROM [Sheet1$] reaches the Sheet1$ table.
  out.clear();
  out.reserve(sql.size() + 8);
  for (size_t i = 0; i < sql.size();) {
    char c = sql[i];
    // Quoted text is consumed first, so a bracket inside a literal is never read as a bracketed
    // name.
    if (c == '\'' || c == '"' || c == '`') {
      // A literal or a quoted name: up to its closing quote (a doubled one stays inside).
      size_t j = i + 1;
      for (;; ++j) {
        // Running out of text before the closing quote fails the whole translation, leaving out
        // partly written.
        if (j >= sql.size()) {
          error = "SQL 语句有误：引号不匹配。";
          return false;
        }
        if (sql[j] == c) {
          // A doubled quote, as in 'it''s', is an escaped quote and does not end the literal.
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            ++j;
            continue;
          }
          break;
        }
      }
      out.append(sql, i, j + 1 - i);
      i = j + 1;
    } else if (c == '[') {
      std::string name;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= sql.size()) {
          error = "SQL 语句有误：方括号不匹配。";
          return false;
        }
        if (sql[j] == ']') {
          // Inside brackets ]] stands for one ], so [a]]b] names a]b.
          if (j + 1 < sql.size() && sql[j + 1] == ']') {
            name.push_back(']');
            ++j;
            continue;
          }
          break;
        }
        name.push_back(sql[j]);
      }
      out += QuoteIdentifier(name);
      i = j + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return true;
}

// Code page 65001 is UTF-8; these convert between the UTF-8 kept in SQLite and the UTF-16 of BSTR
// texts.
std::u16string Utf8ToBstr(const std::string& utf8) { return win32::MultiByteToUtf16(utf8, 65001); }
std::string BstrToUtf8(const std::u16string& text) { return win32::Utf16ToMultiByte(text, 65001); }

// Lets other ADO code read a cell through the same bound library and conversions as the Open-time
// load.
Value ReadWorkbookCell(uint32_t sheet, int row, int col, bool date1904) {
  return ReadCell(Xl(), sheet, row, col, date1904);
}

// Dates keep their OLE day count, logicals their 0/1, and Null or any other kind becomes a Null
// variant.
com::Variant Value::ToVariant() const {
  switch (kind) {
    case kNumber: return com::Variant::FromDouble(number);
    case kDate: return com::Variant::FromDate(number);
    case kText: return com::Variant::FromText(Utf8ToBstr(text));
    case kBool: return com::Variant::FromBool(number != 0);
    default: return com::Variant::Null();
  }
}

DataSource::~DataSource() {
  // Closes the in-memory or file database when the last owner of the DataSource releases it.
  if (db_) sqlite3_close(db_);
}

bool DataSource::LoadWorkbook(const std::string& gbkPath, bool header, std::string& error) {
  const XlApi& xl = Xl();
  bool regular = true;
  // Eight bytes suffice: a ZIP local-header signature marks .xlsx, the compound-document signature
  // marks .xls.
  const std::string head = FileHead(win32::NativePath(gbkPath), 8, &regular);
  if (!regular) {
    error = kNotRegular;
    return false;
  }
  const bool zip = head.rfind("PK\x03\x04", 0) == 0;
  const bool compound = head == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (!zip && !compound) {
    error = "文件既不是 .xls 也不是 .xlsx 工作簿";
    return false;
  }
  workbookPath_ = gbkPath;  // where changed records are written
  workbookXml_ = zip;
  header_ = header;
  uint32_t book = zip ? xl.createXmlBook() : xl.createBook();
  if (!book) {
    error = "libxl.dll: no book";
    return false;
  }
  // On a failed load the library's GBK message becomes the UTF-8 error and the book is released.
  if (!xl.load(book, gbkPath.c_str())) {
    const char* message = xl.errorMessage(book);
    error = message ? win32::GbkToUtf8(message) : "";
    xl.release(book);
    return false;
  }
  // Sheets become tables in a private in-memory database, so queries never touch the workbook
  // file.
  db_ = sqlite_policy::OpenConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error);
  if (!db_) {
    xl.release(book);
    return false;
  }
  // The book's 1904 date setting is read once and applied to every date cell.
  bool date1904 = xl.isDate1904(book) != 0;
  int count = xl.sheetCount(book);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const char* name = xl.sheetName(book, i);
    uint32_t sheet = xl.getSheet(book, i);
    if (!name || !sheet) continue;
    // Table names are the sheet name plus $, so Sheet1 gives Sheet1$; sheets without a name or
    // handle are skipped, and the first failing sheet ends the loop and the load.
    ok = LoadSheet(db_, xl, sheet, win32::GbkToUtf8(name) + "$", header, date1904, error);
  }
  // The book is released whether or not every sheet loaded.
  xl.release(book);
  return ok;
}

bool DataSource::OpenSqlite(const std::string& gbkPath, std::string& error) {
  const std::string path = win32::NativePath(gbkPath);
  bool regular = true;
  // The 16-byte string includes the NUL after "SQLite format 3", matching the full header at the
  // start of a SQLite database file.
  if (FileHead(path, 16, &regular) != std::string("SQLite format 3", 16)) {
    // A non-regular file also fails the header test, since its head comes back empty, and gets its
    // own message.
    if (!regular) {
      error = kNotRegular;
      return false;
    }
    error = "文件不是 SQLite 数据库";
    return false;
  }
  // Record sets change records; a write-protected file opens read-only.
  db_ = sqlite_policy::OpenConnection(path, SQLITE_OPEN_READWRITE, &error);
  if (!db_) return false;
  // Waits up to 2000 ms for another connection's lock before a statement reports busy.
  sqlite3_busy_timeout(db_, 2000);
  return true;
}

void RegisterAdoComponents() {
  com::RegisterObjectFactory("ADODB.Connection", MakeConnection);
  com::RegisterObjectFactory("ADODB.RecordSet", MakeRecordset);
}

namespace {
// The components are there as soon as their library is part of the program.
const bool registered = (RegisterAdoComponents(), true);
}  // namespace

}  // namespace ado
