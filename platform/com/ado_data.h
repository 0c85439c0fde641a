// The data side of the ADO components "ADODB.Connection" and
// "ADODB.RecordSet": a workbook opened through the Excel provider becomes an
// in-memory SQLite database with one table per sheet ("Sheet1$", the first
// row giving the column names), and a record set is a static cursor over the
// rows of one query. Texts here are UTF-8.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com_runtime.h"

struct sqlite3;

namespace ado {

// ADO's field type codes for the kinds a sheet column can hold.
enum FieldTypeCode : int32_t {
  kAdDouble = 5,
  kAdDate = 7,
  kAdBoolean = 11,
  kAdVarWChar = 202,
  kAdLongVarWChar = 203,
};

// One cell or field value.
struct Value {
  enum Kind : uint8_t { kNull, kNumber, kText, kBool, kDate };
  Kind kind = kNull;
  double number = 0;  // kNumber, kDate (days since 30 December 1899), kBool (0 or 1)
  std::string text;   // kText, UTF-8

  com::Variant ToVariant() const;
};

// A numeric cell whose kind its column's type does not tell (a date or a
// logical value in a text column, a number in a date column) is stored as a
// tagged blob, so each cell keeps its own kind; the others are stored as
// themselves.
inline std::string TaggedValue(const Value& v) {
  std::string out("\0ADO", 4);
  out.push_back(static_cast<char>(v.kind));
  out.append(reinterpret_cast<const char*>(&v.number), sizeof v.number);
  return out;
}
inline bool UntagValue(const void* data, int size, Value& out) {
  const char* p = static_cast<const char*>(data);
  if (size != 13 || std::string(p, 4) != std::string("\0ADO", 4)) return false;
  out.kind = static_cast<Value::Kind>(p[4]);
  std::memcpy(&out.number, p + 5, sizeof out.number);
  return out.kind == Value::kNumber || out.kind == Value::kDate || out.kind == Value::kBool;
}

// The kind a sheet table's column stands for, told by its declared type.
inline Value::Kind ColumnKindOf(int32_t fieldType) {
  switch (fieldType) {
    case kAdDouble: return Value::kNumber;
    case kAdDate: return Value::kDate;
    case kAdBoolean: return Value::kBool;
    default: return Value::kText;
  }
}

// Whether a sheet table stores the value as itself, not tagged: its
// column's kind, or a number in a text column.
inline bool StoredUntagged(const Value& v, Value::Kind columnKind) {
  return v.kind == Value::kNull || v.kind == Value::kText || v.kind == columnKind ||
         (v.kind == Value::kNumber && columnKind == Value::kText);
}

// Binds a value as its source keeps it: a workbook's table as the sheet
// reader stores a cell (a kind its column does not tell is tagged), a
// SQLite file as SQLite's own kinds.
inline void BindStoredValue(sqlite3_stmt* st, int i, const Value& v, bool workbook, Value::Kind columnKind) {
  if (v.kind == Value::kNull) {
    sqlite3_bind_null(st, i);
  } else if (v.kind == Value::kText) {
    sqlite3_bind_text(st, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
  } else if (workbook && !StoredUntagged(v, columnKind)) {
    const std::string tagged = TaggedValue(v);
    sqlite3_bind_blob(st, i, tagged.data(), static_cast<int>(tagged.size()), SQLITE_TRANSIENT);
  } else if (v.kind == Value::kBool) {
    sqlite3_bind_int(st, i, v.number != 0);
  } else {
    sqlite3_bind_double(st, i, v.number);
  }
}

// An open data source: the database the provider reads.
class DataSource {
 public:
  DataSource() = default;
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;
  ~DataSource();

  // Loads the workbook at gbkPath (Windows-style GBK path) through
  // libxl.dll, one table per sheet; with header, the first row of a sheet
  // names its columns, else they are F1, F2, ... False with an error text.
  // The reader follows the file's signature: a zip archive is read as
  // .xlsx, a compound file as .xls, whatever the provider string says.
  bool LoadWorkbook(const std::string& gbkPath, bool header, std::string& error);
  // Opens a SQLite database file for reading and writing (read-only when
  // the file is write-protected). False, with an error text, for a file
  // that is no SQLite database.
  bool OpenSqlite(const std::string& gbkPath, std::string& error);

  sqlite3* db() const { return db_; }

  // A workbook's tables are copies of its sheets: what a record set changes
  // in them is written into the file as well (WriteWorkbookRecord).
  bool IsWorkbook() const { return !workbookPath_.empty(); }

  // Writes one record of the sheet table `table` ("Sheet1$") into the
  // workbook file. columns, before and after hold every column of the table
  // in order; the sheet row holding `before` gets `after`, and with no
  // `before` the record becomes a new row after the last one. Only cells
  // whose value changes are written, keeping their formats; the file is
  // saved through libxl.dll (a temporary file renamed into place). False
  // with an error text, the file unchanged.
  bool WriteWorkbookRecord(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<Value>* before, const std::vector<Value>& after, std::string& error);

 private:
  sqlite3* db_ = nullptr;
  std::string workbookPath_;  // GBK; empty for a SQLite file
  bool workbookXml_ = false;  // .xlsx
  bool header_ = true;        // the first row names the columns
};

// One cell as the workbook reader reads it (ado_connection.cpp): sheet is a
// libxl.dll sheet handle; dates count from 30 December 1899.
Value ReadWorkbookCell(uint32_t sheet, int row, int col, bool date1904);

// One comparison of a Find or Filter criteria.
struct Condition {
  enum Op : uint8_t { kEq, kNe, kLt, kGt, kLe, kGe, kLike };
  int32_t field = 0;
  Op op = kEq;
  Value value;
};

struct FieldInfo {
  std::string name;
  int32_t type = kAdVarWChar;
  int32_t definedSize = 255;
  int32_t attributes = 0;
};

// A static cursor: the rows of one query, a filter and a sort over them, and
// the current position. Positions count over the visible rows; -1 is BOF and
// the visible count is EOF.
class Rowset {
 public:
  // Runs sql on db. Statements that change data are refused: on a
  // workbook's tables such a change would stay in memory and be lost;
  // records change through AddNew, Update and Delete.
  bool Query(sqlite3* db, const std::string& sql, std::string& error);

  const std::vector<FieldInfo>& fields() const { return fields_; }
  int32_t FieldIndex(const std::string& name) const;  // -1 when absent

  int32_t Count() const { return static_cast<int32_t>(view_.size()); }
  int32_t Position() const { return position_; }
  // On a record just deleted the cursor is neither at BOF nor at EOF, and
  // on no record until it moves.
  bool Bof() const { return !currentDeleted_ && (view_.empty() || position_ < 0); }
  bool Eof() const { return !currentDeleted_ && (view_.empty() || position_ >= Count()); }
  bool OnRecord() const { return !currentDeleted_ && position_ >= 0 && position_ < Count(); }
  const Value& At(int32_t field) const;  // the current record's value

  bool MoveFirst(std::string& error);
  bool MoveLast(std::string& error);
  bool MoveNext(std::string& error);
  bool MovePrevious(std::string& error);
  // start: 0 the current record, 1 the first, 2 the last.
  bool Move(int32_t count, int32_t start, std::string& error);
  void SetPosition(int32_t position);

  // criteria: "field op value" (op =, <>, <, >, <=, >=, LIKE; value a
  // number, 'text', #date# or Null). Found: positioned on the record; not
  // found: at EOF (forward) or BOF (backward), still a success.
  bool Find(const std::string& criteria, int32_t skip, int32_t direction, std::string& error);
  // Criteria joined by AND and OR; "" shows every row again.
  bool SetFilter(const std::string& filter, std::string& error);
  // "field [ASC|DESC], ..."; "" restores the query's order.
  bool SetSort(const std::string& sort, std::string& error);
  const std::string& filter() const { return filter_; }
  const std::string& sort() const { return sort_; }

  // The visible rows as ADO's XML persistence format.
  std::string ToXml() const;

  // Changing records. A rowset whose every field is a column of one table
  // of the database changes that table; others (joins, expressions) and
  // read-only ones refuse. Changes to a record wait in the record until
  // Update writes them, each Update in a transaction of its own.
  bool Updatable() const { return !readOnly_ && !baseTable_.empty(); }
  void SetReadOnly() { readOnly_ = true; }
  int32_t EditMode() const;  // ADO's: 0 none, 1 changed, 2 new, 4 deleted
  // The value the current record had before its pending changes.
  const Value& Original(int32_t field) const;
  bool SetValue(int32_t field, const com::Variant& value, const DataSource& source, std::string& error);
  bool AddNew(DataSource& source, std::string& error);
  bool Update(DataSource& source, std::string& error);
  void CancelUpdate();
  // affect: 1 the current record, 2 the visible records, 3 and 4 all.
  bool Delete(DataSource& source, int32_t affect, std::string& error);

 private:
  void RebuildView();
  bool Locate(sqlite3* db, bool workbook, const std::vector<Value>& row, int64_t& rowid, std::string& error) const;
  bool ReadBack(sqlite3* db, int64_t rowid, std::vector<Value>& row, std::string& error) const;

  std::vector<FieldInfo> fields_;
  std::vector<std::vector<Value>> rows_;
  std::vector<size_t> view_;  // visible rows, in their order
  int32_t position_ = 0;
  std::string filter_;
  std::string sort_;
  std::vector<std::vector<Condition>> filterTerms_;  // OR of ANDs
  std::vector<std::pair<int32_t, bool>> sortKeys_;     // field, descending

  // What changing records needs: the table, each field's column, the
  // fields that find a record again (its key, else every field).
  std::string baseTable_;
  std::vector<std::string> baseColumns_;
  std::vector<int32_t> locateFields_;
  bool readOnly_ = false;
  std::vector<bool> deleted_;  // by row
  bool currentDeleted_ = false;
  int32_t editMode_ = 0;
  size_t editRow_ = 0;
  int32_t addedFrom_ = 0;  // the position before AddNew
  std::vector<Value> original_;
  std::vector<std::pair<int32_t, com::Variant>> pending_;  // field, value
};

// Connection objects hand their data source to record sets opened on them.
class ConnectionObject : public com::DispatchObject {
 public:
  virtual std::shared_ptr<DataSource> Source() const = 0;
  // Provider errors of operations run through this connection.
  virtual void RecordError(const std::u16string& description) = 0;
  virtual void ClearErrors() = 0;
};

// A record set already open on rows, as Connection.Execute returns it.
com::ObjectRef NewOpenRecordset(std::shared_ptr<ConnectionObject> connection, std::unique_ptr<Rowset> rows);
// A new, closed "ADODB.RecordSet".
com::ObjectRef MakeRecordset();

// The provider's SQL as SQLite reads it: a name between brackets (with
// "]]" standing for a "]" inside it, as the program quotes names) becomes
// the same name between double quotes, so no name can close its bracket
// early and run as SQL. Literals pass unchanged. False with an error text
// for a bracket or a literal left open.
bool TranslateProviderSql(const std::string& sql, std::string& out, std::string& error);

std::u16string Utf8ToBstr(const std::string& utf8);
std::string BstrToUtf8(const std::u16string& text);

}  // namespace ado
