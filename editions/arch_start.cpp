/*
 * Starts the architecture program: fields, catalog and workbook first, then the main window.
 */
#include "editions/arch_start.h"

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"
#include "mainwindow/main_window.h"

void PrepareStart() {
  SetStartFields();
  LoadCatalogDatabase();
  ImportUserWorkbook();
}

void StartRoutine() {
  PrepareStart();
  BuildMainWindow();
}
