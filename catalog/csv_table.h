// The csv virtual-table module of the catalog database.
//
//   CREATE VIRTUAL TABLE t USING csv(data='<csv text>', header = true)
//
// The text is parsed once when the table is created and its rows are kept
// in memory. Columns are named by the first line (header = true) or c0, c1,
// ... (header = false) and are all TEXT. Equality constraints on a column
// are answered from a per-column index built at the first such lookup, and
// a LIKE is narrowed to the rows holding its longest literal run; SQLite
// checks every row handed back, which come in table order as a full scan
// gives them.
#pragma once

struct sqlite3;

// Registers the module under the name "csv"; returns an SQLite result code.
int RegisterCsvModule(sqlite3* db);
