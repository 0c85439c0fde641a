// One ADO connection ("ADODB.Connection") called by member name. Texts are
// GBK; numbers that ADO gives are read as doubles and truncated.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/com/com_runtime.h"

// A column of CreateTable: its name and SQL type.
struct AdoColumnDefinition {
  GbkText name;
  GbkText sqlType;
};

class AdoConnection {
 public:
  // Initialises COM on this thread and creates the connection object.
  AdoConnection();
  // Closes an open connection, releases it, uninitialises COM once.
  ~AdoConnection();
  // Shares the same connection; its own COM initialisation balances its own destroy.
  AdoConnection(const AdoConnection& other);
  AdoConnection& operator=(const AdoConnection&) = delete;

  bool IsCreated() const { return connection_ != nullptr; }
  // The provider's first error description when there is one, else the kept text.
  GbkText LastAdoError();
  com::ObjectRef ConnectionObject() const { return connection_; }
  // lastError := the COM text of the last call on the connection; true when empty.
  bool LastComError();

  int32_t State();
  int32_t CursorLocation();
  bool SetCursorLocation(int32_t location);
  bool OpenExcel(const GbkText& path);
  bool OpenExcel2007(const GbkText& path);
  bool OpenSqlite(const GbkText& path, const GbkText& password = "");
  bool OpenMySql(const GbkText& server, const GbkText& database, const GbkText& user, const GbkText& password,
                 const GbkText& port, const GbkText& driverVersion, int32_t cursorLocation = 3);
  bool Open(const GbkText& connectionString, int32_t cursorLocation = 3);
  bool OpenAccess(const GbkText& path, const GbkText& password = "");
  bool OpenAccess2007(const GbkText& path, const GbkText& password = "");
  bool OpenSqlServer(const GbkText& database, const GbkText& server = kLocalServer, const GbkText& user = "sa",
                     const GbkText& password = kDefaultPassword);
  bool Close();
  bool CreateTable(const GbkText& table, const std::vector<AdoColumnDefinition>& columns);
  com::ObjectRef Execute(const GbkText& sql, int32_t& recordsAffected);
  int32_t Mode();
  bool SetMode(int32_t mode);
  bool SetConnectionTimeout(int32_t milliseconds);
  int32_t ConnectionTimeout();
  int32_t BeginTrans();
  bool CommitTrans();
  bool RollbackTrans();
  bool IsOpen();
  GbkText Provider();
  GbkText Version();

  static constexpr const char* kLocalServer = "(local)";
  static constexpr const char* kDefaultPassword = "sa";

 private:
  com::Variant Call(std::string_view member, com::InvokeKind kind, std::initializer_list<com::Variant> args = {});
  bool Put(std::string_view member, const com::Variant& value);
  bool OpenWithProperty(const GbkText& connectionString);

  com::ObjectRef connection_;
  GbkText lastError_;
  GbkText lastCallError_;  // COM text of the last call on connection_
};

// Plain text replacement of every occurrence, case-sensitive.
GbkText ReplaceAll(GbkText text, const GbkText& placeholder, const GbkText& value);
// Number of ADO as a 32-bit integer, truncated toward zero.
int32_t TruncatedNumber(const com::Variant& value);
