/*
 * Wraps one ADODB.Connection COM object and reaches each ADO member through Call (methods and
 * property reads) or Put (property writes), both of which store that single call's COM error text
 * in lastCallError_. Public methods then call LastComError, which copies that text into lastError_
 * and returns true when it is empty, so only the last COM call before it decides the result. The
 * Open variants build connection strings by concatenation, or by ReplaceAll on placeholder
 * templates, and pass them to Open or OpenWithProperty. Construction initialises COM on the
 * calling thread; destruction closes, releases and uninitialises it.
 */
#include "hvac/ado_connection.h"

#include <cmath>

// lastCallError_ receives the creation error, and it is copied into lastError_ only when no object
// came back.
AdoConnection::AdoConnection() {
  CoInitialize(nullptr);
  std::string error;
  connection_ = com::CreateObject("ADODB.Connection", &error);
  lastCallError_ = error;
  if (!connection_) LastComError();
}

// lastCallError_ is not copied and starts empty in the copy.
AdoConnection::AdoConnection(const AdoConnection& other)
    : connection_(other.connection_), lastError_(other.lastError_) {
  CoInitialize(nullptr);
}

// Close and the release both run before CoUninitialize, so no COM call is made on this thread
// after it is uninitialised.
AdoConnection::~AdoConnection() {
  if (IsOpen()) Close();
  connection_.reset();
  CoUninitialize();
}

// Each Call or Put replaces lastCallError_, so it describes only the most recent one, including
// property reads made by State or IsOpen.
com::Variant AdoConnection::Call(std::string_view member, com::InvokeKind kind,
                                 std::initializer_list<com::Variant> args) {
  std::string error;
  com::Variant result = com::Invoke(connection_, member, kind, std::span<const com::Variant>(args.begin(), args.size()), &error);
  lastCallError_ = error;
  return result;
}

bool AdoConnection::Put(std::string_view member, const com::Variant& value) {
  std::string error;
  bool ok = com::PutProperty(connection_, member, value, &error);
  lastCallError_ = error;
  return ok;
}

// NaN and infinities give 0, and other values drop their fraction toward zero, so 2.9 gives 2 and
// -2.9 gives -2.
int32_t TruncatedNumber(const com::Variant& value) {
  double v = value.ToDouble();
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::trunc(v));
}

// Scanning resumes after the inserted value, so a value that contains the placeholder is not
// replaced again: replacing "%a" by "x%a" in "%a%a" gives "x%ax%a". An empty placeholder would
// match at every position, so the text comes back unchanged.
GbkText ReplaceAll(GbkText text, const GbkText& placeholder, const GbkText& value) {
  if (placeholder.empty()) return text;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != GbkText::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
  return text;
}

// Reading Errors replaces lastCallError_. Only the collection's first error is read; when there is
// none, or its description is empty, the text kept by the last LastComError is returned.
GbkText AdoConnection::LastAdoError() {
  com::Variant errors = Call("Errors", com::InvokeKind::PropertyGet);
  if (errors.object && TruncatedNumber(com::GetProperty(errors.object, "Count")) > 0) {
    com::Variant item = com::GetProperty(errors.object, "Item", {com::Variant::FromInt(0)});
    GbkText description = item.object ? com::GetProperty(item.object, "Description").ToGbk() : "";
    if (!description.empty()) lastError_ = description;
  }
  return lastError_;
}

// This must follow the call it reports on directly, because any Call or Put in between replaces
// lastCallError_.
bool AdoConnection::LastComError() {
  lastError_ = lastCallError_;
  return lastError_.empty();
}

int32_t AdoConnection::State() { return TruncatedNumber(Call("State", com::InvokeKind::PropertyGet)); }

int32_t AdoConnection::CursorLocation() {
  return TruncatedNumber(Call("CursorLocation", com::InvokeKind::PropertyGet));
}

// Put's own result is ignored; its error text reaches lastError_ through LastComError.
bool AdoConnection::SetCursorLocation(int32_t location) {
  Put("CursorLocation", com::Variant::FromInt(location));
  return LastComError();
}

// Cursor location 3 is ADO's client-side cursor; OpenExcel2007 and OpenSqlite pass the same value.
bool AdoConnection::OpenExcel(const GbkText& path) {
  return Open("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + path + "; Extended Properties=Excel 8.0;", 3);
}

bool AdoConnection::OpenExcel2007(const GbkText& path) {
  return Open("Provider=Microsoft.ACE.OLEDB.12.0; Data Source=" + path + "; Extended Properties=Excel 12.0;", 3);
}

bool AdoConnection::OpenSqlite(const GbkText& path, const GbkText& password) {
  GbkText text = "Provider=MSDASQL.1;Extended Properties=Driver={SQLite3 ODBC Driver};Database=%Source;PWD='%Password';";
  text = ReplaceAll(text, "%Source", path);
  text = ReplaceAll(text, "%Password", password);
  return Open(text, 3);
}

bool AdoConnection::OpenMySql(const GbkText& server, const GbkText& database, const GbkText& user,
                              const GbkText& password, const GbkText& port, const GbkText& driverVersion,
                              int32_t cursorLocation) {
  // Each replacement below runs on the text the previous one produced, and %bb is filled last.
  GbkText text = "Driver=MySQL ODBC %bb Driver;SERVER=%Server;UID=%UID;PWD=%PWD;DATABASE=%Database;PORT=%PORT";
  text = ReplaceAll(text, "%Server", server);
  text = ReplaceAll(text, "%Database", database);
  text = ReplaceAll(text, "%UID", user);
  text = ReplaceAll(text, "%PWD", password);
  text = ReplaceAll(text, "%PORT", port);
  text = ReplaceAll(text, "%bb", driverVersion);
  return Open(text, cursorLocation);
}

// The cursor location is set before Open. If Put fails, Open's call replaces its error text, so
// only Open decides the result. The empty user, the empty password and the -1 options fill the
// rest of ADO's Open arguments.
bool AdoConnection::Open(const GbkText& connectionString, int32_t cursorLocation) {
  Put("CursorLocation", com::Variant::FromInt(cursorLocation));
  Call("Open", com::InvokeKind::Method,
       {com::Variant::FromGbk(connectionString), com::Variant::FromGbk(""), com::Variant::FromGbk(""),
        com::Variant::FromInt(-1)});
  return LastComError();
}

// Unlike Open, this sets no cursor location, so the object's current one applies, and the string
// goes in as a property rather than as an argument.
bool AdoConnection::OpenWithProperty(const GbkText& connectionString) {
  Put("ConnectionString", com::Variant::FromGbk(connectionString));
  Call("Open", com::InvokeKind::Method);
  return LastComError();
}

// With password "pw", the string holds "Jet OLEDB:Database Password=pw;" before Data Source; an
// empty password leaves that part out.
bool AdoConnection::OpenAccess(const GbkText& path, const GbkText& password) {
  GbkText passwordPart = password.empty() ? "" : "Jet OLEDB:Database Password=" + password + ";";
  return OpenWithProperty("provider=Microsoft.Jet.OLEDB.4.0;" + passwordPart + "Data Source=" + path);
}

bool AdoConnection::OpenAccess2007(const GbkText& path, const GbkText& password) {
  GbkText passwordPart = password.empty() ? "" : "Jet OLEDB:Database Password=" + password + ";";
  return OpenWithProperty("provider=Microsoft.Ace.OLEDB.12.0;" + passwordPart + "Data Source=" + path);
}

// Only the connection string is passed to Open, and no cursor location is set.
bool AdoConnection::OpenSqlServer(const GbkText& database, const GbkText& server, const GbkText& user,
                                  const GbkText& password) {
  Call("Open", com::InvokeKind::Method,
       {com::Variant::FromGbk("Provider=SQLOLEDB.1;Password=" + password +
                              ";Persist Security Info=True;Initial Catalog=" + database + ";User ID=" + user +
                              ";Data Source=" + server)});
  return LastComError();
}

bool AdoConnection::Close() {
  Call("Close", com::InvokeKind::Method);
  return LastComError();
}

// Columns are joined with commas and the last one closes the list, so {id INT},{name TEXT} on
// table t gives "CREATE TABLE t(id INT,name TEXT)". The two zeros fill Execute's records-affected
// and options arguments.
bool AdoConnection::CreateTable(const GbkText& table, const std::vector<AdoColumnDefinition>& columns) {
  GbkText sql = "CREATE TABLE " + table + "(";
  for (size_t i = 0; i < columns.size(); ++i)
    sql += columns[i].name + " " + columns[i].sqlType + (i + 1 == columns.size() ? ")" : ",");
  Call("Execute", com::InvokeKind::Method, {com::Variant::FromGbk(sql), com::Variant::FromInt(0), com::Variant::FromInt(0)});
  return LastComError();
}

// callError keeps Execute's own error text so that lastError_ reports Execute. When Execute
// returns no object, recordsAffected is 0 and the result is null.
com::ObjectRef AdoConnection::Execute(const GbkText& sql, int32_t& recordsAffected) {
  com::Variant result = Call("Execute", com::InvokeKind::Method, {com::Variant::FromGbk(sql), com::Variant::FromInt(0)});
  GbkText callError = lastCallError_;
  // The runtime passes no argument by reference: the component keeps the
  // count of Execute's out argument readable after the call.
  recordsAffected = result.object ? TruncatedNumber(com::GetProperty(connection_, "RecordsAffected")) : 0;
  lastCallError_ = callError;
  LastComError();
  return result.object;
}

int32_t AdoConnection::Mode() { return TruncatedNumber(Call("Mode", com::InvokeKind::PropertyGet)); }

// Values outside 0 to 16 return false without any COM call and leave lastError_ as it was.
bool AdoConnection::SetMode(int32_t mode) {
  if (mode < 0 || mode > 16) return false;
  Put("Mode", com::Variant::FromInt(mode));
  return LastComError();
}

// ADO takes whole seconds, so 2500 ms is sent as 2 and anything under 1000 ms is sent as 0.
bool AdoConnection::SetConnectionTimeout(int32_t milliseconds) {
  Put("ConnectionTimeout", com::Variant::FromInt(milliseconds / 1000));
  return LastComError();
}

// The value is converted back to milliseconds, so 15 seconds reads as 15000.
int32_t AdoConnection::ConnectionTimeout() {
  double seconds = Call("ConnectionTimeout", com::InvokeKind::PropertyGet).ToDouble();
  return TruncatedNumber(com::Variant::FromDouble(seconds * 1000));
}

// Returns the transaction level from ADO's BeginTrans; lastError_ is not updated.
int32_t AdoConnection::BeginTrans() { return TruncatedNumber(Call("BeginTrans", com::InvokeKind::Method)); }

bool AdoConnection::CommitTrans() {
  Call("CommitTrans", com::InvokeKind::Method);
  return LastComError();
}

bool AdoConnection::RollbackTrans() {
  Call("RollbackTrans", com::InvokeKind::Method);
  return LastComError();
}

// State is a bit mask, and bit 1 is set while the connection is open, whatever the other bits say.
bool AdoConnection::IsOpen() { return (State() & 1) == 1; }

GbkText AdoConnection::Provider() { return Call("Provider", com::InvokeKind::PropertyGet).ToGbk(); }

GbkText AdoConnection::Version() { return Call("Version", com::InvokeKind::PropertyGet).ToGbk(); }
