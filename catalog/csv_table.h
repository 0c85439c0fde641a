// The csv virtual-table module of the catalog database.
//
//   CREATE VIRTUAL TABLE t USING csv(data='<csv text>', header = true)
//
//   CREATE VIRTUAL TABLE t USING csv(source='<name>', header = true)
//
// The creation reads the first line only; the whole text is parsed, and its
// rows are kept in memory, when a statement first reads the table. A source
// is a text made on demand (a built-in table that few statements read need
// not be unpacked at start). Columns are named by the first line (header = true) or c0, c1,
// ... (header = false) and are all TEXT. Equality constraints on a column
// are answered from a per-column index built at the first such lookup, and
// a LIKE is narrowed to the rows holding its longest literal run; SQLite
// checks every row handed back, which come in table order as a full scan
// gives them.
#pragma once

#include <string>

struct sqlite3;

// Registers the module under the name "csv"; returns an SQLite result code.
int RegisterCsvModule(sqlite3* db);

// A CSV text (UTF-8) that a table named by source= takes when it is first
// read; firstLine gives at least its first line, at the table's creation.
struct CsvSource {
  std::string (*firstLine)();
  std::string (*text)();
};
// Makes a source known to every connection under the given name.
void RegisterCsvSource(const std::string& name, CsvSource source);
