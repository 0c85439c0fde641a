// A built-in table that cannot be created at start: SQLite's error text is
// kept in the log, as the status line does not exist yet.
#include <fstream>

#include "catalog/builtin_blocks.h"
#include "catalog_fixture.h"

namespace catalog_test {
namespace {

std::string Log(const std::string& folder) {
  std::ifstream in(folder + "/log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using LoadFailureTest = CatalogTest;

TEST_F(LoadFailureTest, FailedCreateOfABuiltInTableIsLogged) {
  OpenEmptyDatabase();
  // A table name SQLite refuses, and the resource index created twice.
  EXPECT_FALSE(CreateBuiltinTable("no such-name", PackBlock("\"id\"\r\n\"1\"\r\n")));
  EXPECT_FALSE(g_state->lastSqlOk);
  std::string log = Log(folder_.path());
  EXPECT_NE(log.find("syntax error"), std::string::npos) << Show(log);

  LoadDownsearchTable();
  EXPECT_TRUE(g_state->lastSqlOk);
  LoadDownsearchTable();
  EXPECT_FALSE(g_state->lastSqlOk);
  log = Log(folder_.path());
  EXPECT_EQ(log.find("\r\n"), 0u);
  EXPECT_NE(log.find("table downsearch already exists"), std::string::npos) << Show(log);
  EXPECT_LT(log.find("downsearch"), log.find("syntax error")) << "the newest entry first";
}

}  // namespace
}  // namespace catalog_test
