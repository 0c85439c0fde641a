#include "core/program_state.h"
#include "catalog/excel_book.h"
#include "mainwindow/pdf_view_control.h"
#include "platform/axhost/axhost.h"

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
