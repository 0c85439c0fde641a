/*
 * Turns a sheet's used range into quoted CSV text, then replaces the catalog table named after the
 * sheet with a CSV virtual table over that text. The cell walk advances a single nextCell cursor
 * through the stored cells in row order, alongside the row and column loops, and calls readCell
 * only where the cursor stands on the current cell. The second overload supplies a cursor that
 * visits every cell of the range.
 */
#include "catalog/sheet_table.h"

#include "catalog/catalog_database.h"
#include "catalog/sql_text.h"
#include "core/program_state.h"

GbkText BuildSheetCsv(int firstRow, int lastRow, int firstCol, int lastCol,
                      const std::function<bool(int& row, int& col)>& nextCell,
                      const std::function<GbkText(int row, int col)>& readCell) {
  GbkText csv;
  if (lastRow <= firstRow || lastCol <= firstCol) return csv;
  // The line of a row without stored cells (not the first row, whose empty
  // cells are named by their column).
  GbkText emptyLine;
  for (int c = firstCol; c < lastCol; ++c) {
    emptyLine += "\"\"";
    // Only the last column goes without a comma, unless it is also the first, so a one-column
    // empty line reads "", with a trailing comma.
    if (c != lastCol - 1 || c == firstCol) emptyLine += ",";
  }
  emptyLine += "\r\n";
  int cellRow = -1, cellCol = -1;
  bool more = nextCell(cellRow, cellCol);
  while (more && (cellRow < firstRow || (cellRow == firstRow && cellCol < firstCol))) more = nextCell(cellRow, cellCol);
  for (int r = firstRow; r < lastRow; ++r) {
    // A row after the first with no stored cell reuses emptyLine and never calls readCell.
    if (r != firstRow && !(more && cellRow == r)) {
      csv += emptyLine;
      continue;
    }
    for (int c = firstCol; c < lastCol; ++c) {
      GbkText text;
      while (more && cellRow == r && cellCol < c) more = nextCell(cellRow, cellCol);
      if (more && cellRow == r && cellCol == c) {
        text = readCell(r, c);
        more = nextCell(cellRow, cellCol);
      }
      // An empty header cell in column 3 becomes the bare text 3.
      if (r == firstRow && text.empty())
        csv += std::to_string(c);
      else
        csv += CsvField(text);
      // The first column always gets its comma, even as the only one.
      if (c != lastCol - 1 || c == firstCol) csv += ",";
    }
    csv += "\r\n";
    // Cells outside the columns asked for (none in a used range) are passed.
    while (more && cellRow == r) more = nextCell(cellRow, cellCol);
  }
  return csv;
}

GbkText BuildSheetCsv(int firstRow, int lastRow, int firstCol, int lastCol,
                      const std::function<GbkText(int row, int col)>& readCell) {
  // For rows 1..2 and columns 0..1 this yields (1,0), (1,1), (2,0), (2,1), then row 3 returns
  // false.
  auto everyCell = [&](int& row, int& col) {
    if (row < 0) {
      row = firstRow;
      col = firstCol;
    } else if (++col >= lastCol) {
      ++row;
      col = firstCol;
    }
    return row < lastRow;
  };
  return BuildSheetCsv(firstRow, lastRow, firstCol, lastCol, everyCell, readCell);
}

void CreateSheetTable(const GbkText& sheetName, const GbkText& csv) {
  GbkText name = SqlIdentifier(sheetName);
  // Dropping first lets the CREATE succeed when the table already exists. Because of header =
  // true, the first CSV line supplies the column names, which is why every header field is given a
  // name.
  g_state->lastSql = "DROP TABLE IF EXISTS " + name;
  ExecuteCatalogSql(g_state->lastSql);
  g_state->lastSql = "CREATE VIRTUAL TABLE " + name + " USING csv(data='" + SqlEscape(csv) + "',header = true)";
  ExecuteCatalogSql(g_state->lastSql);
}
