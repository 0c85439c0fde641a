// Turning one sheet of the configuration workbook into a catalog table.
#pragma once
#include <functional>

#include "core/text.h"

// The CSV text of a sheet's used range: rows firstRow..lastRow-1, columns
// firstCol..lastCol-1 (lastRow and lastCol one past the last used ones).
// Every field is quoted; an empty cell of the first row is named by its
// zero-based column index, unquoted. Every line ends with CR LF.
//
// nextCell moves (row, col) to the next stored cell in row order (row -1:
// the first) and returns false after the last; only those cells are read,
// the others of the range are empty fields.
GbkText BuildSheetCsv(int firstRow, int lastRow, int firstCol, int lastCol,
                      const std::function<bool(int& row, int& col)>& nextCell,
                      const std::function<GbkText(int row, int col)>& readCell);
// The same over a source that holds every cell of the range.
GbkText BuildSheetCsv(int firstRow, int lastRow, int firstCol, int lastCol,
                      const std::function<GbkText(int row, int col)>& readCell);

// Replaces the table named like the sheet with one over the CSV text.
// Results go to g_state->lastSqlOk; nothing is reported.
void CreateSheetTable(const GbkText& sheetName, const GbkText& csv);
