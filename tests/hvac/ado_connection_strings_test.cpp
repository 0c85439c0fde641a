// The connection strings AdoConnection's builders hand to ADO, compared
// whole with their written form (the data sources do not exist, so each
// open fails and the connection keeps the string it was given).
#include <gtest/gtest.h>

#include <functional>

#include "hvac/ado_connection.h"
#include "platform/win32/codepage.h"

namespace {

// Each case builds its string through one builder on a fresh connection, then compares ADO's
// stored ConnectionString with the expected text. The no-password overloads get cases of their
// own.
TEST(AdoConnectionStrings, EachBuilderGivesItsString) {
  const struct {
    // Streamed after each expectation, so a failure names its case.
    const char* name;
    // Holds one builder call with its arguments fixed, returning that builder's bool result.
    std::function<bool(AdoConnection&)> open;
    // The exact text, with its spacing and case. For example, SQLite without a password still ends
    // in PWD=''; while Access without one drops the Database Password part.
    const char* expected;
  } cases[] = {
      {"OpenExcel", [](AdoConnection& c) { return c.OpenExcel("\\无\\a.xls"); },
       "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=\\无\\a.xls; Extended Properties=Excel 8.0;"},
      {"OpenExcel2007", [](AdoConnection& c) { return c.OpenExcel2007("\\无\\a.xlsx"); },
       "Provider=Microsoft.ACE.OLEDB.12.0; Data Source=\\无\\a.xlsx; Extended Properties=Excel 12.0;"},
      {"OpenSqlite", [](AdoConnection& c) { return c.OpenSqlite("\\无\\a.db", "p%Source"); },
       "Provider=MSDASQL.1;Extended Properties=Driver={SQLite3 ODBC Driver};Database=\\无\\a.db;PWD='p%Source';"},
      {"OpenSqlite without password", [](AdoConnection& c) { return c.OpenSqlite("\\无\\a.db"); },
       "Provider=MSDASQL.1;Extended Properties=Driver={SQLite3 ODBC Driver};Database=\\无\\a.db;PWD='';"},
      {"OpenMySql",
       [](AdoConnection& c) { return c.OpenMySql("srv", "db", "usr", "pw", "3307", "5.3"); },
       "Driver=MySQL ODBC 5.3 Driver;SERVER=srv;UID=usr;PWD=pw;DATABASE=db;PORT=3307"},
      {"OpenAccess", [](AdoConnection& c) { return c.OpenAccess("\\无\\a.mdb", "pw"); },
       "provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=pw;Data Source=\\无\\a.mdb"},
      {"OpenAccess without password", [](AdoConnection& c) { return c.OpenAccess("\\无\\a.mdb"); },
       "provider=Microsoft.Jet.OLEDB.4.0;Data Source=\\无\\a.mdb"},
      {"OpenAccess2007", [](AdoConnection& c) { return c.OpenAccess2007("\\无\\a.accdb", "pw"); },
       "provider=Microsoft.Ace.OLEDB.12.0;Jet OLEDB:Database Password=pw;Data Source=\\无\\a.accdb"},
      {"OpenAccess2007 without password", [](AdoConnection& c) { return c.OpenAccess2007("\\无\\a.accdb"); },
       "provider=Microsoft.Ace.OLEDB.12.0;Data Source=\\无\\a.accdb"},
      {"OpenSqlServer", [](AdoConnection& c) { return c.OpenSqlServer("db", "srv", "usr", "pw"); },
       "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;Initial Catalog=db;User ID=usr;Data Source=srv"},
  };
  for (const auto& c : cases) {
    // A new connection for each case, so no string or error from an earlier case carries over.
    AdoConnection connection;
    // Reading the property afterwards relies on the failed open keeping the string it was given.
    EXPECT_FALSE(c.open(connection)) << c.name;
    // Both sides pass through the same GbkToUtf8 conversion, so they are compared in one form.
    EXPECT_EQ(win32::GbkToUtf8(com::GetProperty(connection.ConnectionObject(), "ConnectionString").ToGbk()),
              win32::GbkToUtf8(c.expected))
        << c.name;
  }
}

}  // namespace
