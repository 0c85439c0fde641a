// The catalog database: one in-memory SQLite connection for the whole run,
// filled from the built-in catalog tables and the configuration workbook and
// read through SQL. Texts are GBK on this side and UTF-8 inside SQLite.
#pragma once
#include "core/query_table.h"
#include "core/text.h"

// Runs every statement of sql. On failure writes SQLite's message into
// error and returns false; on success leaves error as it was.
bool RunCatalogStatement(const GbkText& sql, GbkText& error);

// Runs a query into a QueryTable (row 1: column names). ok, when given,
// receives the success flag; error, when given, SQLite's message on failure.
QueryTable QueryCatalog(const GbkText& sql, bool* ok = nullptr, GbkText* error = nullptr);

// RunCatalogStatement with its result stored in g_state->lastSqlOk.
bool ExecuteCatalogSql(const GbkText& sql);

struct sqlite3;

// Opens the in-memory catalog connection with the csv module registered,
// under the program's one connection policy (platform/sqlite).
sqlite3* OpenCatalogConnection();

// Opens the database (with the csv module), creates the built-in tables of
// the edition in g_state->editionLabel and the resource index.
void LoadCatalogDatabase();
void LoadDownsearchTable();

// Drops and creates one built-in table from a packed block; a block that
// does not unpack gives a table without rows. Returns the CREATE's result.
bool CreateBuiltinTable(const GbkText& table, const ByteSet& block);

// One row of the discipline map.
struct Discipline {
  const char* label;
  const char* atlasTable;
  const char* categoryTable;
  const char* workbookFile;
  bool hasTables;
};

// The eight editions in their fixed order; nullptr when label is none of them.
const Discipline* FindDiscipline(const GbkText& label);

// The value of configuration row id of the settings sheet, or
// "找不到该配置项！" when there is no such row or no settings sheet.
GbkText ReadConfigItem(int id);
