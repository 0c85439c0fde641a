// libFuzzer target: any bytes as the architecture program's configuration
// workbook: loaded by the workbook library (.xlsx when they start like a zip
// file), every sheet turned into a catalog table by the program's import and
// read back whole through SQL, then the user-category sheets queried as the
// catalog trees query them. Nothing may crash, leak, hang or run as SQL.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "catalog/excel_book.h"
#include "catalog/sql_text.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ProgramState* state = [] {
    // The library is written beside the program and bound from there.
    g_state = new ProgramState();
    g_state->excelBook = new ExcelBook();
    return g_state;
  }();
  ExcelBook& book = *state->excelBook;
  state->catalogDatabase = OpenCatalogConnection();
  bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
  if (zip) book.CreateXmlBook();
  else book.CreateXlsBook();
  ByteSet bytes(reinterpret_cast<const char*>(data), size);
  if (book.LoadRaw(bytes, static_cast<int>(size))) {
    for (int i = 0; i < book.SheetCount(); ++i) ImportSheet(i);
    ReadUserCategorySheets();
    QueryTable tables = QueryCatalog("select name from sqlite_master");
    for (int r = 2; r <= tables.rows; ++r) QueryCatalog("select * from " + SqlIdentifier(tables.At(r, 1)));
    for (const GbkText& name : state->userSheetNames)
      QueryCatalog("select id,code,title,图集所在文件夹,文件名 from " + SqlIdentifier(name) +
                   " where (id <>'' and title <>'') order by code");
  }
  book.Release();
  sqlite3_close(state->catalogDatabase);
  state->catalogDatabase = nullptr;
  state->userSheetNames.clear();
  return 0;
}
