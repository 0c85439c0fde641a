/*
 * Builds the catalog trees of this program from the catalog database and the configuration
 * workbook. LoadCatalogDatabaseHvac opens the catalog connection and creates the built-in tables
 * of the discipline whose label equals the edition label. FillSystemTreeHvac adds one root item
 * per category row and fills each one with atlas files found through LookUpAtlasFileHvac.
 * FillUserTreeHvac reads the workbook's sheet names and rebuilds mycate. It then hands
 * kUserSheetAtlasesHvac to the shared filler; that source's query reads one sheet into
 * userSheetRows through the shared ADO recordset, and its placer turns those rows into atlas
 * items.
 */
#include "hvac/catalog_hvac.h"

#include <sqlite3.h>

#include "catalog/builtin_blocks.h"
#include "catalog/catalog_database.h"
#include "catalog/csv_table.h"
#include "catalog/excel_book.h"
#include "catalog/sql_text.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "hvac/ado_recordset.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "platform/xcgui/xcgui_import.h"

namespace {

// Atlases 1 to n of userSheetRows (five texts each).
void AddUserSheetAtlases(int item, int n) {
  // The loop runs only while a whole group of five texts remains. With 12 texts and n = 3, k = 0
  // (4 < 12) and k = 1 (9 < 12) each add an atlas, and k = 2 stops because 14 < 12 is false. The
  // two texts left over are ignored.
  const TextArray& rows = g_hvac->userSheetRows;
  for (int k = 0; k < n && static_cast<size_t>(5 * k + 4) < rows.size(); ++k) {
    size_t at = static_cast<size_t>(5 * k);
    // The atlas file is the folder and the file name joined with a backslash.
    AddAtlasItem(item, rows[at], rows[at + 1], rows[at + 2], rows[at + 3] + "\\" + rows[at + 4]);
  }
}

void PlaceUserSheetAtlases(int item, int n) {
  // Zero adds nothing, and so do the negative results of QueryUserSheetAtlasesHvac.
  if (n > 0) AddUserSheetAtlases(item, n);
}

// These are the query, the placer and the filler used for nested user categories, passed to the
// shared user-category code.
constexpr UserAtlasSource kUserSheetAtlasesHvac{QueryUserSheetAtlasesHvac, PlaceUserSheetAtlases,
                                                FillUserCategoryTreeHvac};

}  // namespace

void FillUserCategoryTreeHvac(const GbkText& parentId, int parentItem, const GbkText& parentFull) {
  FillUserSubcategories(kUserSheetAtlasesHvac, parentId, parentItem, parentFull);
}


void LoadCatalogDatabaseHvac() {
  g_state->catalogDatabase = OpenCatalogConnection();
  // Every edition of the map is compared; only one label can match. This
  // build carries no resource index.
  for (const char* label : {"建筑", "结构", "给排水", "暖通空调", "动力", "电气", "弱电", "城市道路"}) {
    const Discipline* d = FindDiscipline(label);
    // Labels with no discipline, or whose discipline does not match the edition, are skipped.
    if (!d || g_state->editionLabel != d->label) continue;
    g_state->atlasTable = d->atlasTable;
    g_state->categoryTable = d->categoryTable;
    // The table names are set even when the discipline has no tables; only the creation step is
    // skipped.
    if (!d->hasTables) continue;
    // The atlas table "air" selects the HVAC blocks; every other discipline gets the architecture
    // blocks.
    bool hvac = GbkText(d->atlasTable) == "air";
    CreateBuiltinTable(d->atlasTable, hvac ? HvacAtlasBlock() : ArchitectureAtlasBlock());
    CreateBuiltinTable(d->categoryTable, hvac ? HvacCategoryBlock() : ArchitectureCategoryBlock());
  }
}

void FillCategoryTreeHvac(const GbkText& parentId, int parentItem) {
  FillCategoryTreeWith(parentId, parentItem, LookUpAtlasFileHvac);
}

void FillSystemTreeHvac() {
  QueryTable top = g_state->categoryRows;
  // Row 1 is skipped. Column 1 holds the id that the children are looked up by.
  for (int r = 2; r <= top.rows; ++r) {
    int item = AddCategoryItem(XC_ID_ROOT, top.At(r, 2), top.At(r, 1));
    FillCategoryTreeHvac(top.At(r, 1), item);
  }
}

void ReadUserCategorySheetsHvac() {
  ExcelBookHvac book;
  SetWorkbookPath();
  book.CreateXlsBook();
  g_hvac->adoOk = book.Load(g_state->workbookPath);
  // A failed load is logged and kept in startNotice, but the sheet loop still runs.
  if (!g_hvac->adoOk) {
    WriteLog("读取Excel配置文件失败：" + book.ErrorMessage());
    g_hvac->startNotice = "用户自定义分类未能加载：读取Excel配置文件失败（" + book.ErrorMessage() + "）。";
  }
  // Cleared first, so a repeated call does not duplicate names.
  g_state->userSheetNames.clear();
  int count = book.SheetCount();
  for (int i = 0; i < count; ++i) {
    GbkText name = book.SheetNameAt(i);
    // Sheet1 (the binding sheet) and 版本信息 (the settings sheet) are not user categories.
    if (name == "Sheet1" || name == "版本信息") continue;
    g_state->userSheetNames.push_back(name);
    WriteLog("成功读取用户自定义分类：" + name);
  }
  book.Release();
}

void DropUserCategoryTableHvac() {
  g_state->lastSql = "DROP TABLE mycate";
  GbkText error;
  // The error is ignored, so dropping a mycate that does not exist is harmless.
  RunCatalogStatement(g_state->lastSql, error);
}

int QueryUserSheetAtlasesHvac(const GbkText& name) {
  // Cleared first, so both failure returns leave userSheetRows empty.
  g_hvac->userSheetRows.clear();
  AdoRecordset& records = *g_hvac->adoRecordset;
  // The recordset is shared with the workbook readers, so whatever it had open is closed here.
  if (records.IsOpen()) records.Close();
  bool known = false;
  for (const GbkText& sheet : g_state->userSheetNames)
    if (sheet == name) {
      known = true;
      break;
    }
  // Only names gathered by ReadUserCategorySheetsHvac are opened.
  if (!known) return -2;
  // The name is quoted, never pasted: a "]" in it cannot end the bracket.
  g_hvac->adoOk = records.Open(BracketIdentifier(name + "$"), *g_hvac->adoConnection, false);
  if (!g_hvac->adoOk) return -1;
  int n = records.RecordCount();
  for (int i = 0; i < n; ++i) {
    GbkText id = records.ReadFieldText("id");
    GbkText code = records.ReadFieldText("code");
    GbkText title = records.ReadFieldText("title");
    GbkText folder = records.ReadFieldText("图集所在文件夹");
    GbkText file = records.ReadFieldText("文件名");
    // Rows missing id, code or title are skipped; the folder and file name may be empty.
    if (!id.empty() && !code.empty() && !title.empty())
      g_hvac->userSheetRows.insert(g_hvac->userSheetRows.end(), {id, code, title, folder, file});
    records.MoveNext();
  }
  records.Close();
  return static_cast<int>(g_hvac->userSheetRows.size() / 5);
}

void FillUserTreeHvac() {
  // The order matters: sheet names first, then the old mycate is dropped, recreated and filled,
  // and only then are the items built.
  ReadUserCategorySheetsHvac();
  DropUserCategoryTableHvac();
  CreateUserCategoryTable();
  BuildUserCategoryRows();
  FillUserCategoryItems(kUserSheetAtlasesHvac, true);
}
