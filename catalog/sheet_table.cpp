#include "catalog/sheet_table.h"

#include "catalog/catalog_database.h"
#include "catalog/sql_text.h"
#include "core/program_state.h"

GbkText BuildSheetCsv(int firstRow, int lastRow, int firstCol, int lastCol,
                      const std::function<GbkText(int row, int col)>& readCell) {
  GbkText csv;
  for (int r = firstRow; r < lastRow; ++r) {
    for (int c = firstCol; c < lastCol; ++c) {
      GbkText text = readCell(r, c);
      if (r == firstRow && text.empty())
        csv += std::to_string(c);
      else
        csv += CsvField(text);
      // The first column always gets its comma, even as the only one.
      if (c != lastCol - 1 || c == firstCol) csv += ",";
    }
    csv += "\r\n";
  }
  return csv;
}

void CreateSheetTable(const GbkText& sheetName, const GbkText& csv) {
  GbkText name = SqlEscape(sheetName);
  g_state->lastSql = "DROP TABLE IF EXISTS '" + name + "'";
  ExecuteCatalogSql(g_state->lastSql);
  g_state->lastSql = "CREATE VIRTUAL TABLE '" + name + "' USING csv(data='" + SqlEscape(csv) + "',header = true)";
  ExecuteCatalogSql(g_state->lastSql);
}
