/*
 * Loads the edition's configuration workbook and turns each of its sheets into a catalog table. It
 * also lists the sheets that hold user categories. All of these functions work on the book held in
 * g_state->excelBook.
 */
#include "catalog/workbook_import.h"

#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "catalog/sheet_table.h"
#include "core/log.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "platform/win32/module.h"

#include "catalog/excel_book.h"

void SetWorkbookPath() {
  // When no discipline matches the edition label, workbookPath keeps its earlier value.
  if (const Discipline* d = FindDiscipline(g_state->editionLabel))
    g_state->workbookPath = win32::ProgramFolder() + "\\" + d->workbookFile;
}

void ImportUserWorkbook() {
  ExcelBook* book = g_state->excelBook;
  if (!book) return;
  book->CreateXlsBook();
  SetWorkbookPath();
  // An unreadable workbook leaves every setting "not found": one log line
  // says why (a missing one is no fault and goes unmentioned).
  if (!book->LoadUsingTempFile(g_state->workbookPath) && FileExists(g_state->workbookPath)) {
    GbkText error = book->ErrorMessage();
    for (char& c : error)
      if (c == '\r' || c == '\n') c = ' ';  // never a trail byte: safe byte by byte
    WriteLog("读取Excel配置文件失败：" + error);
  }
  // This also runs after a failed load; whatever SheetCount then reports is imported.
  int count = book->SheetCount();
  for (int i = 0; i < count; ++i) ImportSheet(i);
}

void ImportSheet(int sheetIndex) {
  // g_state->excelBook must be set, since it is used unchecked. The sheet is selected before the
  // range and cell calls that follow.
  ExcelBook* book = g_state->excelBook;
  book->SetSheetHandle(book->GetSheet(sheetIndex));
  int firstRow = book->FirstRow();
  int lastRow = book->LastRow();
  int firstCol = book->FirstCol();
  int lastCol = book->LastCol();
  GbkText csv = BuildSheetCsv(
      firstRow, lastRow, firstCol, lastCol, [book](int& r, int& c) { return book->NextCell(r, c); },
      [book](int r, int c) {
        // The cell type comes back through cellType but is not used.
        int cellType = 0;
        return book->ReadCellText(r, c, cellType);
      });
  CreateSheetTable(book->SheetNameAt(sheetIndex), csv);
}

void ReadUserCategorySheets() {
  g_state->userSheetNames.clear();
  ExcelBook* book = g_state->excelBook;
  int count = book ? book->SheetCount() : 0;
  for (int i = 0; i < count; ++i) {
    GbkText name = book->SheetNameAt(i);
    // These two sheet names are skipped. Every other name is kept in workbook order and logged.
    if (name == "Sheet1" || name == "版本信息") continue;
    g_state->userSheetNames.push_back(name);
    WriteLog("成功读取用户自定义分类：" + name);
  }
}
