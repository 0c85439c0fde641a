// The configuration workbook: every sheet becomes a catalog table.
#pragma once
#include "core/text.h"

// Loads the workbook of the edition (program folder + "\" + its file) into
// g_state->excelBook and imports every sheet in sheet order. A missing or
// unreadable workbook leaves no sheet tables and reports nothing.
void ImportUserWorkbook();

// workbookPath := program folder + "\" + the edition's workbook file.
void SetWorkbookPath();

// One sheet of the loaded book (0-based index) into its table.
void ImportSheet(int sheetIndex);
