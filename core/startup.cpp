#include "core/startup.h"

#include <cstdio>

#include "catalog/catalog_database.h"
#include "catalog/excel_book.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "core/program_state.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pdf_view_control.h"
#include "platform/axhost/axhost.h"
#include "platform/win32/module.h"

extern "C" const char xcgui_image_begin[];
extern "C" const char xcgui_image_end[];

const char* const kResourcePassword = "kelvarodumistanq";

void CreateGlobals() {
  if (g_state) return;
  g_state = new ProgramState();
  // Its constructor writes libxl.dll into the program folder when needed.
  g_state->excelBook = new ExcelBook();
  g_state->viewerControl = new AxHost();
  g_state->pdfView = new PdfViewControl();
}

void FreeGlobals() {
  if (!g_state) return;
  // In field order: the host (which releases the hosted control and its
  // window) goes before the viewer's operation object.
  delete g_state->excelBook;
  delete g_state->viewerControl;
  delete g_state->pdfView;
  // The in-memory catalog database goes away with the process.
  delete g_state;
  g_state = nullptr;
}

void EnsureXcguiDll() {
  std::string path = win32::NativePath(win32::CurrentDirectory() + "\\XCGUI.dll");
  if (!PathFileExistsA((win32::CurrentDirectory() + "\\XCGUI.dll").c_str())) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(xcgui_image_begin, 1, static_cast<size_t>(xcgui_image_end - xcgui_image_begin), f);
      std::fclose(f);
    }
  }
  Sleep(10);
}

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
