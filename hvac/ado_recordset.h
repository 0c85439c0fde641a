// One ADO record set ("ADODB.RecordSet") called by member name. Texts are
// GBK; field positions count from 0 as in ADO's Fields collection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/text.h"
#include "hvac/ado_connection.h"
#include "platform/com/com_runtime.h"

// Holds one record set reference, shared by copies, and two error texts: lastCallError_ from the
// last COM call and lastError_, which the public methods report.
class AdoRecordset {
 public:
  AdoRecordset();
  ~AdoRecordset();
  AdoRecordset(const AdoRecordset& other);
  AdoRecordset& operator=(const AdoRecordset&) = delete;

  bool IsCreated() const { return recordset_ != nullptr; }
  // Holds whichever was set last: a fixed message from a failed argument check or lookup, or a COM
  // text copied by LastComError.
  GbkText LastError() const { return lastError_; }
  com::ObjectRef RecordsetObject() const { return recordset_; }
  void Attach(const com::ObjectRef& other);
  // Copies lastCallError_ to lastError_ and returns true when it is empty; public methods call it
  // right after the call they report on.
  bool LastComError();

  // A table name becomes "SELECT * FROM " + source unless isSql; static
  // cursor, optimistic lock. cursorLocation is accepted and not used.
  bool Open(const GbkText& source, AdoConnection& connection, bool isSql = false, int32_t cursorLocation = 3);
  // An empty table or sort fails without opening; the Sort property is set before SELECT * FROM
  // table is opened.
  bool OpenSorted(AdoConnection& connection, const GbkText& table, const GbkText& sort);
  bool OpenFiltered(AdoConnection& connection, const GbkText& table, const GbkText& filter);
  void Close();
  bool AddNew();
  bool Update();
  // Accepts 0 to 4, and 0 is sent as 1.
  bool Delete(int32_t option = 0);

  bool SetFieldValueAt(int32_t position, const com::Variant& value);
  bool SetFieldValue(const GbkText& name, const com::Variant& value);
  com::Variant FieldValueAt(int32_t position);
  com::Variant FieldValue(const GbkText& name);
  GbkText ReadFieldText(const GbkText& name);
  int32_t ReadFieldInteger(const GbkText& name);
  double ReadFieldDouble(const GbkText& name);
  bool ReadFieldBool(const GbkText& name);
  ByteSet ReadFieldBytes(const GbkText& name);
  double ReadFieldDateTime(const GbkText& name);  // an OLE date
  bool WriteFieldText(const GbkText& name, const GbkText& value);
  bool WriteFieldInteger(const GbkText& name, int32_t value);
  bool WriteFieldDouble(const GbkText& name, double value);
  bool WriteFieldBool(const GbkText& name, bool value);
  bool WriteFieldBytes(const GbkText& name, const ByteSet& value);
  bool WriteFieldDateTime(const GbkText& name, double value);

  bool MoveFirst();
  bool MoveLast();
  bool MoveNext();
  bool MovePrevious();
  // mode: ADO's start (0 the current record, 1 the first, 2 the last).
  bool Move(int32_t count, int32_t mode = 1);
  int32_t PageCount();
  int32_t PageSize();
  bool SetPageSize(int32_t size);
  int32_t AbsolutePage();
  bool SetAbsolutePage(int32_t page);
  GbkText FieldName(int32_t position);
  // Looks the field up by name when one is given, else by position; at least one of the two must
  // be set.
  int32_t FieldAttributes(std::optional<int32_t> position, std::optional<GbkText> name = std::nullopt);
  int32_t FieldDefinedSize(std::optional<int32_t> position, std::optional<GbkText> name = std::nullopt);
  int32_t FieldAttributesB(std::optional<int32_t> position, std::optional<GbkText> name = std::nullopt);
  int32_t FieldType(std::optional<int32_t> position, std::optional<GbkText> name = std::nullopt);
  com::Variant FieldItemValue(std::optional<int32_t> position, std::optional<GbkText> name = std::nullopt);
  bool Find(const GbkText& criteria, bool backward = false);
  bool FindNext();
  bool SetFilter(const GbkText& filter);
  bool IsOpen();
  int32_t EditMode();
  int32_t RecordCount();
  int32_t FieldCount();
  bool IsBof();
  bool IsEof();
  bool SaveXml(const GbkText& path);
  bool SaveAdtg(const GbkText& path);

  // Empty unless the last Find raised no COM error.
  const GbkText& FindCriteria() const { return findCriteria_; }

 private:
  com::Variant Call(std::string_view member, com::InvokeKind kind, std::initializer_list<com::Variant> args = {});
  com::Variant CallOn(const com::ObjectRef& object, std::string_view member, com::InvokeKind kind,
                      std::initializer_list<com::Variant> args = {});
  // The field by name or position, or null with lastError set.
  com::ObjectRef FieldByName(const GbkText& name);
  com::ObjectRef FieldAt(int32_t position);
  com::ObjectRef FieldOf(const com::Variant& key);
  com::ObjectRef MetadataField(std::optional<int32_t> position, const std::optional<GbkText>& name);
  com::Variant ReadValue(const GbkText& name);
  bool WriteValue(const GbkText& name, const com::Variant& value);
  bool OpenQuery(const GbkText& sql, AdoConnection& connection);

  // Shared with copies and with any object passed to Attach.
  com::ObjectRef recordset_;
  GbkText lastError_;
  GbkText findCriteria_;
  // Direction of the last Find; when true, FindNext steps backward.
  bool findBackward_ = false;
  // Replaced by every CallOn, including field lookups and property reads.
  GbkText lastCallError_;
};

// The date-time of "100年1月1日" (1 January of the year 100, 00:00).
double AdoFirstDateTime();
