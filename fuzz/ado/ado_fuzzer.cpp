// libFuzzer target: any bytes as the HVAC/power program's configuration
// workbook, opened through the "ADODB.Connection" stand-in (the workbook
// library, then one SQLite table per sheet) and read through
// "ADODB.RecordSet": every sheet opened by its quoted name, walked, found in
// and read field by field. Nothing may crash, leak, hang or run as SQL.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/sqlite/sqlite_policy.h"
#include "platform/win32/codepage.h"

namespace {

com::Variant Call(const com::ObjectRef& object, const char* name, com::InvokeKind kind,
                  std::vector<com::Variant> args = {}) {
  com::Variant result;
  std::u16string error;
  object->Invoke(name, kind, args, result, error);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/ado-fuzz-" + std::to_string(getpid()) + ".xls";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  using com::InvokeKind;
  using com::Variant;
  static const bool comReady = (CoInitialize(nullptr), true);
  (void)comReady;
  com::ObjectRef connection = com::CreateObject("ADODB.Connection");
  if (!connection) return 0;
  std::u16string text = u"Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" +
                        win32::MultiByteToUtf16(path, 65001) + u"; Extended Properties=Excel 8.0;";
  Call(connection, "Open", InvokeKind::Method, {Variant::FromText(text)});
  if (Call(connection, "State", InvokeKind::PropertyGet).ToInt() != 1) return 0;
  // The sheets as the data source holds them, each opened as the program
  // opens a user sheet: by its name between brackets.
  com::ObjectRef names = com::CreateObject("ADODB.RecordSet");
  Call(names, "Open", InvokeKind::Method,
       {Variant::FromText(u"SELECT name FROM sqlite_master WHERE type='table'"), Variant::FromObject(connection)});
  std::vector<std::string> tables;
  for (int i = 0; i < 64 && !Call(names, "EOF", InvokeKind::PropertyGet).ToBool(); ++i) {
    Variant fields = Call(names, "Fields", InvokeKind::PropertyGet);
    if (fields.type != Variant::Type::Object) break;
    Variant item = Call(fields.object, "Item", InvokeKind::PropertyGet, {Variant::FromInt(0)});
    if (item.type != Variant::Type::Object) break;
    Variant value = Call(item.object, "Value", InvokeKind::PropertyGet);
    if (auto t = value.AsText()) tables.push_back(win32::Utf16ToMultiByte(*t, 65001));
    Call(names, "MoveNext", InvokeKind::Method);
  }
  if (std::getenv("FUZZ_ADO_VERBOSE")) std::fprintf(stderr, "%zu tables\n", tables.size());
  for (const std::string& table : tables) {
    com::ObjectRef records = com::CreateObject("ADODB.RecordSet");
    std::string source = "SELECT * FROM " + sqlite_policy::QuoteIdentifier(table, '[', ']');
    Call(records, "Open", InvokeKind::Method,
         {Variant::FromText(win32::MultiByteToUtf16(source, 65001)), Variant::FromObject(connection),
          Variant::FromInt(3), Variant::FromInt(3)});
    if (!(Call(records, "State", InvokeKind::PropertyGet).ToInt() & 1)) continue;
    Call(records, "Find", InvokeKind::Method, {Variant::FromText(u"id=101")});
    Call(records, "MoveFirst", InvokeKind::Method);
    for (int row = 0; row < 200 && !Call(records, "EOF", InvokeKind::PropertyGet).ToBool(); ++row) {
      Variant fields = Call(records, "Fields", InvokeKind::PropertyGet);
      if (fields.type != Variant::Type::Object) break;
      int count = Call(fields.object, "Count", InvokeKind::PropertyGet).ToInt();
      for (int c = 0; c < count && c < 64; ++c) {
        Variant item = Call(fields.object, "Item", InvokeKind::PropertyGet, {Variant::FromInt(c)});
        if (item.type == Variant::Type::Object) Call(item.object, "Value", InvokeKind::PropertyGet);
      }
      Call(records, "MoveNext", InvokeKind::Method);
    }
    Call(records, "Close", InvokeKind::Method);
  }
  Call(connection, "Close", InvokeKind::Method);
  return 0;
}
