#include "editions/arch_start.h"

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "core/program_state.h"
#include "mainwindow/main_window.h"

void PrepareStart() {
  g_state->resourcePassword = kResourcePassword;
  g_state->editionLabel = ProgramEditionLabel();
  WriteLog("当前专业版本：" + g_state->editionLabel);
  g_state->resourceMode = 1;
  LoadCatalogDatabase();
  ImportUserWorkbook();
}

void StartRoutine() {
  PrepareStart();
  BuildMainWindow();
}
