#include "catalog/catalog_database.h"

#include <sqlite3.h>

#include <cstring>

#include "catalog/builtin_blocks.h"
#include "catalog/csv_table.h"
#include "catalog/database_text.h"
#include "catalog/packed_block.h"
#include "catalog/sql_text.h"
#include "core/log.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "platform/sqlite/sqlite_policy.h"

namespace {

const Discipline kDisciplines[] = {
    {"建筑", "architecture", "architecture_cate", "建筑.xls", true},
    {"结构", "structure", "structure_cate", "结构.xls", true},
    {"给排水", "water", "water_cate", "给排水.xls", false},
    {"暖通空调", "air", "air_cate", "暖通空调.xls", true},
    {"动力", "dongli", "dongli_cate", "动力.xls", false},
    {"电气", "electrical", "electrical_cate", "电气.xls", false},
    {"弱电", "ruodian", "ruodian_cate", "弱电.xls", false},
    {"城市道路", "road", "road_cate", "城市道路.xls", false},
};

sqlite3* Database() { return g_state ? g_state->catalogDatabase : nullptr; }

// The database is not open (no LoadCatalogDatabase yet): a failure like any other.
const char kNoDatabase[] = "catalog database is not open";

// A failed CREATE goes to the status line once the main window exists (the
// HVAC/power build loads its catalog while building it); before that it
// would be lost, so it is logged as well.
void ReportLoadFailure(const GbkText& error) {
  WriteLog(error);
  if (g_state && g_state->mainWindow) SetStatusText(error);
}

// The CSV text of a block, as the program holds texts.
GbkText BlockText(const ByteSet& block) { return DatabaseTextToGbk(UnpackBlock(block)); }

// The resource index as its table reads it: the text the data= form of the
// statement would hand over (through the program's texts), made when a
// statement first reads the table. Only the resource search does, so the
// start-up neither unpacks nor converts its megabytes.
std::string ResourceIndexFirstLine() {
  return GbkToDatabaseText(DatabaseTextToGbk(UnpackBlockStart(ResourceIndexBlock(), 1)));
}
std::string ResourceIndexText() { return GbkToDatabaseText(BlockText(ResourceIndexBlock())); }

// "CREATE VIRTUAL TABLE " + table + " USING csv(data='" + csv + "',header = true)",
// built with one allocation: the CSV text may be megabytes long.
GbkText CreateCsvTableStatement(const GbkText& table, const GbkText& escapedCsv) {
  static const char kHead[] = "CREATE VIRTUAL TABLE ";
  static const char kMiddle[] = " USING csv(data='";
  static const char kTail[] = "',header = true)";
  GbkText sql;
  sql.reserve(sizeof kHead + table.size() + sizeof kMiddle + escapedCsv.size() + sizeof kTail);
  sql.append(kHead).append(table).append(kMiddle).append(escapedCsv).append(kTail);
  return sql;
}

}  // namespace

sqlite3* OpenCatalogConnection() {
  sqlite3* db = sqlite_policy::OpenConnection(":memory:", SQLITE_OPEN_READWRITE);
  if (db) RegisterCsvModule(db);
  return db;
}

bool RunCatalogStatement(const GbkText& sql, GbkText& error) {
  sqlite3* db = Database();
  if (!db) {
    error = kNoDatabase;
    return false;
  }
  char* message = nullptr;
  int rc = sqlite3_exec(db, GbkToDatabaseText(sql).c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error = DatabaseTextToGbk(sqlite_policy::ErrorText(rc, message));
    sqlite3_free(message);
    return false;
  }
  sqlite3_free(message);
  return true;
}

QueryTable QueryCatalog(const GbkText& sql, bool* ok, GbkText* error) {
  QueryTable table;
  sqlite3* db = Database();
  if (ok) *ok = false;
  if (!db) {
    if (error) *error = kNoDatabase;
    return table;
  }
  char** result = nullptr;
  int rows = 0, cols = 0;
  char* message = nullptr;
  int rc = sqlite3_get_table(db, GbkToDatabaseText(sql).c_str(), &result, &rows, &cols, &message);
  if (rc != SQLITE_OK) {
    if (error) *error = DatabaseTextToGbk(sqlite_policy::ErrorText(rc, message));
    sqlite3_free(message);
    sqlite3_free_table(result);
    return table;
  }
  if (ok) *ok = true;
  if (rows == 0) {  // no column-name row for an empty result
    table.rows = 1;
    table.cols = 0;
  } else {
    table.rows = rows + 1;
    table.cols = cols;
    size_t count = static_cast<size_t>(rows + 1) * static_cast<size_t>(cols);
    table.cells.reserve(count);
    for (size_t i = 0; i < count; ++i) table.cells.push_back(result[i] ? DatabaseTextToGbk(result[i]) : GbkText());
  }
  sqlite3_free_table(result);
  return table;
}

bool ExecuteCatalogSql(const GbkText& sql) {
  GbkText error;
  bool ok = RunCatalogStatement(sql, error);
  g_state->lastSqlOk = ok;
  return ok;
}

const Discipline* FindDiscipline(const GbkText& label) {
  for (const Discipline& d : kDisciplines)
    if (label == d.label) return &d;
  return nullptr;
}

bool CreateBuiltinTable(const GbkText& table, const ByteSet& block) {
  g_state->lastSql = "DROP TABLE IF EXISTS " + table;
  ExecuteCatalogSql(g_state->lastSql);
  g_state->lastSql = CreateCsvTableStatement(table, SqlEscape(BlockText(block)));
  GbkText error;
  g_state->lastSqlOk = RunCatalogStatement(g_state->lastSql, error);
  if (!g_state->lastSqlOk) ReportLoadFailure(error);
  return g_state->lastSqlOk;
}

void LoadCatalogDatabase() {
  g_state->catalogDatabase = OpenCatalogConnection();

  // Every edition of the map is compared; only one label can match.
  for (const Discipline& d : kDisciplines) {
    if (g_state->editionLabel != d.label) continue;
    g_state->atlasTable = d.atlasTable;
    g_state->categoryTable = d.categoryTable;
    if (!d.hasTables) continue;
    bool hvac = std::strcmp(d.atlasTable, "air") == 0;
    CreateBuiltinTable(d.atlasTable, hvac ? HvacAtlasBlock() : ArchitectureAtlasBlock());
    CreateBuiltinTable(d.categoryTable, hvac ? HvacCategoryBlock() : ArchitectureCategoryBlock());
  }
  LoadDownsearchTable();
}

void LoadDownsearchTable() {
  RegisterCsvSource("downsearch", {ResourceIndexFirstLine, ResourceIndexText});
  g_state->lastSql = "CREATE VIRTUAL TABLE downsearch USING csv(source='downsearch',header = true)";
  GbkText error;
  g_state->lastSqlOk = RunCatalogStatement(g_state->lastSql, error);
  if (!g_state->lastSqlOk) ReportLoadFailure(error);
}

GbkText ReadConfigItem(int id) {
  QueryTable t = QueryCatalog("select `属性值` from `版本信息` where `id`=" + std::to_string(id), &g_state->lastSqlOk);
  if (t.rows < 2) return "找不到该配置项！";
  return t.At(2, 1);
}
