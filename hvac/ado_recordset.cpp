/*
 * Wraps one ADODB.RecordSet COM object the way the connection wrapper does: each member is reached
 * through CallOn, which records that call's COM error text in lastCallError_, and LastComError
 * copies that text to lastError_ and returns true when it is empty. A field is reached through
 * Fields, then Item by name or position, then Value; each step that fails stores a fixed message
 * in lastError_ and returns null or an empty variant. The typed readers convert the variant and
 * fall back to the type's zero value. Find stores its criteria and direction only on success, so
 * that FindNext can repeat the search one record further on.
 */
#include "hvac/ado_recordset.h"

#include <cmath>

#include "platform/civil_date.h"

namespace {
// Fixed lastError_ texts for an empty field name, an unreadable Fields collection and a missing
// field, shared by the field lookups below.
const char kEmptyName[] = "字段名为空";
const char kNoRecords[] = "找不到记录";
const char kNoField[] = "找不到字段";
}  // namespace

// The result is negative, because year 100 lies before the 1899 epoch of OLE dates;
// ReadFieldDateTime returns it when the field cannot be found.
double AdoFirstDateTime() {
  // Days from 30 December 1899 back to 1 January 100 (proleptic Gregorian).
  return static_cast<double>(civil_date::DaysFromCivil(100, 1, 1) - civil_date::DaysFromCivil(1899, 12, 30));
}

// As for the connection, the creation error is copied into lastError_ only when no object was
// created.
AdoRecordset::AdoRecordset() {
  CoInitialize(nullptr);
  std::string error;
  recordset_ = com::CreateObject("ADODB.RecordSet", &error);
  lastCallError_ = error;
  if (!recordset_) LastComError();
}

// lastCallError_ is not copied and starts empty, while the search state is copied, so FindNext
// works on the copy.
AdoRecordset::AdoRecordset(const AdoRecordset& other)
    : recordset_(other.recordset_),
      lastError_(other.lastError_),
      findCriteria_(other.findCriteria_),
      findBackward_(other.findBackward_) {
  CoInitialize(nullptr);
}

// Close and the release both happen before CoUninitialize balances this object's CoInitialize.
AdoRecordset::~AdoRecordset() {
  if (IsOpen()) Close();
  recordset_.reset();
  CoUninitialize();
}

// Used for the record set and for its Fields and Field objects alike, so a field lookup also
// replaces lastCallError_, and a LastComError after a value read reports only the Value call.
com::Variant AdoRecordset::CallOn(const com::ObjectRef& object, std::string_view member, com::InvokeKind kind,
                                  std::initializer_list<com::Variant> args) {
  std::string error;
  com::Variant result = com::Invoke(object, member, kind, std::span<const com::Variant>(args.begin(), args.size()), &error);
  lastCallError_ = error;
  return result;
}

com::Variant AdoRecordset::Call(std::string_view member, com::InvokeKind kind, std::initializer_list<com::Variant> args) {
  return CallOn(recordset_, member, kind, args);
}

bool AdoRecordset::LastComError() {
  lastError_ = lastCallError_;
  return lastError_.empty();
}

// Closes the current record set if it is open, then shares other; only lastError_ is reset, and
// the find state stays.
void AdoRecordset::Attach(const com::ObjectRef& other) {
  if (IsOpen()) Close();
  recordset_ = other;
  lastError_.clear();
}

// Returns IsOpen rather than the error check. lastError_ takes Open's text first, because IsOpen's
// State read replaces lastCallError_ afterwards. The last argument is ignored.
bool AdoRecordset::Open(const GbkText& source, AdoConnection& connection, bool isSql, int32_t) {
  GbkText sql = isSql ? source : "SELECT * FROM " + source;
  Call("Open", com::InvokeKind::Method,
       {com::Variant::FromGbk(sql), com::Variant::FromObject(connection.ConnectionObject()), com::Variant::FromInt(3),
        com::Variant::FromInt(3)});
  lastError_ = lastCallError_;
  return IsOpen();
}

bool AdoRecordset::OpenQuery(const GbkText& sql, AdoConnection& connection) {
  Call("Open", com::InvokeKind::Method,
       {com::Variant::FromGbk(sql), com::Variant::FromObject(connection.ConnectionObject()), com::Variant::FromInt(3),
        com::Variant::FromInt(3)});
  return LastComError();
}

// An empty table or sort fails without any COM call. Sort is set before the table is opened, and
// Open's error text replaces Sort's, so only Open decides the result.
bool AdoRecordset::OpenSorted(AdoConnection& connection, const GbkText& table, const GbkText& sort) {
  if (table.empty() || sort.empty()) {
    lastError_ = "表名或者排序条件为空";
    return false;
  }
  CallOn(recordset_, "Sort", com::InvokeKind::PropertyPut, {com::Variant::FromGbk(sort)});
  return OpenQuery("SELECT * FROM " + table, connection);
}

// Same order as OpenSorted, with Filter set before Open.
bool AdoRecordset::OpenFiltered(AdoConnection& connection, const GbkText& table, const GbkText& filter) {
  if (table.empty() || filter.empty()) {
    lastError_ = "表名或者过滤条件为空";
    return false;
  }
  CallOn(recordset_, "Filter", com::InvokeKind::PropertyPut, {com::Variant::FromGbk(filter)});
  return OpenQuery("SELECT * FROM " + table, connection);
}

// Reports nothing: lastCallError_ changes, but lastError_ does not.
void AdoRecordset::Close() { Call("Close", com::InvokeKind::Method); }

bool AdoRecordset::AddNew() {
  Call("AddNew", com::InvokeKind::Method);
  return LastComError();
}

bool AdoRecordset::Update() {
  Call("Update", com::InvokeKind::Method);
  return LastComError();
}

// Option 0 is sent as 1, ADO's current-record delete. Values 1 to 4 pass unchanged, and anything
// else fails without a COM call.
bool AdoRecordset::Delete(int32_t option) {
  if (option < 0 || option > 4) {
    lastError_ = "删除选项值不在1-4之间";
    return false;
  }
  Call("Delete", com::InvokeKind::Method, {com::Variant::FromInt(option == 0 ? 1 : option)});
  return LastComError();
}

// key is a text for a name or an integer for a position, because ADO's Fields.Item takes either.
com::ObjectRef AdoRecordset::FieldOf(const com::Variant& key) {
  com::Variant fields = Call("Fields", com::InvokeKind::PropertyGet);
  if (!fields.object) {
    lastError_ = kNoRecords;
    return nullptr;
  }
  com::Variant field = CallOn(fields.object, "Item", com::InvokeKind::PropertyGet, {key});
  if (!field.object) {
    lastError_ = kNoField;
    return nullptr;
  }
  return field.object;
}

com::ObjectRef AdoRecordset::FieldByName(const GbkText& name) {
  if (name.empty()) {
    lastError_ = kEmptyName;
    return nullptr;
  }
  return FieldOf(com::Variant::FromGbk(name));
}

com::ObjectRef AdoRecordset::FieldAt(int32_t position) {
  if (position < 0) {
    lastError_ = "记录序号小于零";
    return nullptr;
  }
  return FieldOf(com::Variant::FromInt(position));
}

// When the lookup fails, this returns false with the lookup's lastError_ and makes no Value call.
bool AdoRecordset::SetFieldValueAt(int32_t position, const com::Variant& value) {
  com::ObjectRef field = FieldAt(position);
  if (!field) return false;
  CallOn(field, "Value", com::InvokeKind::PropertyPut, {value});
  return LastComError();
}

bool AdoRecordset::SetFieldValue(const GbkText& name, const com::Variant& value) { return WriteValue(name, value); }

// Returns an empty variant when the lookup fails; otherwise returns the value, with lastError_ set
// from the Value read.
com::Variant AdoRecordset::FieldValueAt(int32_t position) {
  com::ObjectRef field = FieldAt(position);
  if (!field) return {};
  com::Variant value = CallOn(field, "Value", com::InvokeKind::PropertyGet);
  LastComError();
  return value;
}

com::Variant AdoRecordset::FieldValue(const GbkText& name) { return ReadValue(name); }

com::Variant AdoRecordset::ReadValue(const GbkText& name) {
  com::ObjectRef field = FieldByName(name);
  if (!field) return {};
  com::Variant value = CallOn(field, "Value", com::InvokeKind::PropertyGet);
  LastComError();
  return value;
}

bool AdoRecordset::WriteValue(const GbkText& name, const com::Variant& value) {
  com::ObjectRef field = FieldByName(name);
  if (!field) return false;
  CallOn(field, "Value", com::InvokeKind::PropertyPut, {value});
  return LastComError();
}

// A value ADO cannot convert (a Null cell, say) gives the type's zero value.
GbkText AdoRecordset::ReadFieldText(const GbkText& name) {
  std::optional<std::u16string> text = ReadValue(name).AsText();
  return text ? com::BstrToGbk(*text) : GbkText();
}

// The value is read as a double and then truncated, so 3.9 gives 3, -3.9 gives -3, and a Null
// gives 0.
int32_t AdoRecordset::ReadFieldInteger(const GbkText& name) {
  return TruncatedNumber(com::Variant::FromDouble(ReadValue(name).AsDouble().value_or(0)));
}

double AdoRecordset::ReadFieldDouble(const GbkText& name) { return ReadValue(name).AsDouble().value_or(0); }

bool AdoRecordset::ReadFieldBool(const GbkText& name) { return ReadValue(name).AsBool().value_or(false); }

// Only a value already of Bytes type is returned; text or numbers give an empty set.
ByteSet AdoRecordset::ReadFieldBytes(const GbkText& name) {
  com::Variant v = ReadValue(name);
  return v.type == com::Variant::Type::Bytes ? v.bytes : ByteSet();
}

// A missing field gives AdoFirstDateTime, while a value that cannot be read as a date gives 0.
double AdoRecordset::ReadFieldDateTime(const GbkText& name) {
  com::ObjectRef field = FieldByName(name);
  if (!field) return AdoFirstDateTime();
  com::Variant value = CallOn(field, "Value", com::InvokeKind::PropertyGet);
  LastComError();
  // A SQLite file keeps dates as texts ("2024-02-04 13:05:00"): converted as
  // VT_DATE converts them.
  return value.AsDate().value_or(0);
}

bool AdoRecordset::WriteFieldText(const GbkText& name, const GbkText& value) {
  return WriteValue(name, com::Variant::FromGbk(value));
}
bool AdoRecordset::WriteFieldInteger(const GbkText& name, int32_t value) {
  return WriteValue(name, com::Variant::FromInt(value));
}
bool AdoRecordset::WriteFieldDouble(const GbkText& name, double value) {
  return WriteValue(name, com::Variant::FromDouble(value));
}
bool AdoRecordset::WriteFieldBool(const GbkText& name, bool value) {
  return WriteValue(name, com::Variant::FromBool(value));
}
bool AdoRecordset::WriteFieldBytes(const GbkText& name, const ByteSet& value) {
  return WriteValue(name, com::Variant::FromBytes(value));
}
bool AdoRecordset::WriteFieldDateTime(const GbkText& name, double value) {
  return WriteValue(name, com::Variant::FromDate(value));
}

bool AdoRecordset::MoveFirst() {
  Call("MoveFirst", com::InvokeKind::Method);
  return LastComError();
}
bool AdoRecordset::MoveLast() {
  Call("MoveLast", com::InvokeKind::Method);
  return LastComError();
}
bool AdoRecordset::MoveNext() {
  Call("MoveNext", com::InvokeKind::Method);
  return LastComError();
}
bool AdoRecordset::MovePrevious() {
  Call("MovePrevious", com::InvokeKind::Method);
  return LastComError();
}

// A mode outside 0 to 2 fails without a COM call. Move(2, 1) lands two records past the first, and
// a negative count moves back.
bool AdoRecordset::Move(int32_t count, int32_t mode) {
  if (mode < 0 || mode > 2) {
    lastError_ = "移动方式值不在0-2之间";
    return false;
  }
  Call("Move", com::InvokeKind::Method, {com::Variant::FromInt(count), com::Variant::FromInt(mode)});
  return LastComError();
}

int32_t AdoRecordset::PageCount() { return TruncatedNumber(Call("PageCount", com::InvokeKind::PropertyGet)); }
int32_t AdoRecordset::PageSize() { return TruncatedNumber(Call("PageSize", com::InvokeKind::PropertyGet)); }

// Negative sizes fail without a COM call; 0 and above go to ADO unchanged.
bool AdoRecordset::SetPageSize(int32_t size) {
  if (size < 0) {
    lastError_ = "每页的记录数小于0";
    return false;
  }
  Call("PageSize", com::InvokeKind::PropertyPut, {com::Variant::FromInt(size)});
  return LastComError();
}

int32_t AdoRecordset::AbsolutePage() { return TruncatedNumber(Call("AbsolutePage", com::InvokeKind::PropertyGet)); }

bool AdoRecordset::SetAbsolutePage(int32_t page) {
  Call("AbsolutePage", com::InvokeKind::PropertyPut, {com::Variant::FromInt(page)});
  return LastComError();
}

// Repeats FieldOf's lookup but returns "" instead of null on each failure, and lastError_ tells
// which step failed.
GbkText AdoRecordset::FieldName(int32_t position) {
  if (position < 0) {
    lastError_ = "字段序号小于0";
    return "";
  }
  com::Variant fields = Call("Fields", com::InvokeKind::PropertyGet);
  if (!fields.object) {
    lastError_ = kNoRecords;
    return "";
  }
  com::Variant field = CallOn(fields.object, "Item", com::InvokeKind::PropertyGet, {com::Variant::FromInt(position)});
  if (!field.object) {
    lastError_ = kNoField;
    return "";
  }
  return CallOn(field.object, "Name", com::InvokeKind::PropertyGet).ToGbk();
}

// A name wins when both are given. The negative check applies whenever position is set, so (-1,
// "id") fails even though the name would be used, while (nullopt, "id") passes because value_or
// gives 0.
com::ObjectRef AdoRecordset::MetadataField(std::optional<int32_t> position, const std::optional<GbkText>& name) {
  if (!position && !name) {
    lastError_ = "字段序号和字段名都为空";
    return nullptr;
  }
  if (position.value_or(0) < 0) {
    lastError_ = "字段序号小于0";
    return nullptr;
  }
  com::Variant fields = Call("Fields", com::InvokeKind::PropertyGet);
  if (!fields.object) {
    lastError_ = kNoRecords;
    return nullptr;
  }
  com::Variant key = name ? com::Variant::FromGbk(*name) : com::Variant::FromInt(*position);
  com::Variant field = CallOn(fields.object, "Item", com::InvokeKind::PropertyGet, {key});
  if (!field.object) {
    lastError_ = kNoField;
    return nullptr;
  }
  return field.object;
}

int32_t AdoRecordset::FieldAttributes(std::optional<int32_t> position, std::optional<GbkText> name) {
  com::ObjectRef field = MetadataField(position, name);
  return field ? TruncatedNumber(CallOn(field, "Attributes", com::InvokeKind::PropertyGet)) : 0;
}
int32_t AdoRecordset::FieldDefinedSize(std::optional<int32_t> position, std::optional<GbkText> name) {
  com::ObjectRef field = MetadataField(position, name);
  return field ? TruncatedNumber(CallOn(field, "DefinedSize", com::InvokeKind::PropertyGet)) : 0;
}
// Returns exactly what FieldAttributes returns.
int32_t AdoRecordset::FieldAttributesB(std::optional<int32_t> position, std::optional<GbkText> name) {
  return FieldAttributes(position, name);
}
int32_t AdoRecordset::FieldType(std::optional<int32_t> position, std::optional<GbkText> name) {
  com::ObjectRef field = MetadataField(position, name);
  return field ? TruncatedNumber(CallOn(field, "Type", com::InvokeKind::PropertyGet)) : 0;
}
com::Variant AdoRecordset::FieldItemValue(std::optional<int32_t> position, std::optional<GbkText> name) {
  com::ObjectRef field = MetadataField(position, name);
  return field ? CallOn(field, "Value", com::InvokeKind::PropertyGet) : com::Variant();
}

// The arguments skip no rows and give ADO's search direction, 1 forward and -1 backward. ok means
// only that the call raised no COM error. The criteria are kept only in that case, so after a
// failed Find, FindNext returns false.
bool AdoRecordset::Find(const GbkText& criteria, bool backward) {
  Call("Find", com::InvokeKind::Method,
       {com::Variant::FromGbk(criteria), com::Variant::FromInt(0), com::Variant::FromInt(backward ? -1 : 1)});
  bool ok = LastComError();
  findCriteria_.clear();
  findBackward_ = backward;
  if (ok) findCriteria_ = criteria;
  return ok;
}

// Steps one record in the search direction first, so the search does not stop again on the current
// match; the step's own result is ignored.
bool AdoRecordset::FindNext() {
  if (findCriteria_.empty()) return false;
  if (findBackward_) MovePrevious();
  else MoveNext();
  GbkText criteria = findCriteria_;  // Find rewrites the member it would read
  return Find(criteria, findBackward_);
}

// Sets Filter on the current object directly, whereas OpenFiltered sets it before opening.
bool AdoRecordset::SetFilter(const GbkText& filter) {
  Call("Filter", com::InvokeKind::PropertyPut, {com::Variant::FromGbk(filter)});
  return LastComError();
}

// Bit 1 of ADO's State mask marks an open record set.
bool AdoRecordset::IsOpen() { return (TruncatedNumber(Call("State", com::InvokeKind::PropertyGet)) & 1) == 1; }
int32_t AdoRecordset::EditMode() { return TruncatedNumber(Call("EditMode", com::InvokeKind::PropertyGet)); }
int32_t AdoRecordset::RecordCount() { return TruncatedNumber(Call("RecordCount", com::InvokeKind::PropertyGet)); }

// Returns 0 when the Fields collection cannot be read.
int32_t AdoRecordset::FieldCount() {
  com::Variant fields = Call("Fields", com::InvokeKind::PropertyGet);
  return fields.object ? TruncatedNumber(CallOn(fields.object, "Count", com::InvokeKind::PropertyGet)) : 0;
}

bool AdoRecordset::IsBof() { return Call("BOF", com::InvokeKind::PropertyGet).ToBool(); }
bool AdoRecordset::IsEof() { return Call("EOF", com::InvokeKind::PropertyGet).ToBool(); }

// Format 1 is ADO's XML persistence; SaveAdtg passes 0 for the binary ADTG format.
bool AdoRecordset::SaveXml(const GbkText& path) {
  Call("Save", com::InvokeKind::Method, {com::Variant::FromGbk(path), com::Variant::FromInt(1)});
  return LastComError();
}

bool AdoRecordset::SaveAdtg(const GbkText& path) {
  Call("Save", com::InvokeKind::Method, {com::Variant::FromGbk(path), com::Variant::FromInt(0)});
  return LastComError();
}
