// Workbooks whose sheet names and cells are written to break out of the
// statements that import them (made by scripts/make_hostile_workbooks.py).
// Whatever the bytes, a sheet becomes a table whose name and cells show what
// the workbook held, and nothing of it runs as SQL.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "platform/sqlite/sqlite_policy.h"
#include "platform/win32/codepage.h"

#include "catalog/catalog_tree.h"
#include "catalog/excel_book.h"
#include "catalog/sql_text.h"
#include "catalog/workbook_import.h"
#include "catalog_fixture.h"

namespace catalog_test {
namespace {

namespace fs = std::filesystem;

class HostileWorkbookTest : public CatalogTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    g_state->excelBook = new ExcelBook();
    g_state->editionLabel = "建筑";
    // The payloads name their targets relative to the working folder.
    oldFolder_ = fs::current_path();
    fs::current_path(folder_.path());
    sqlite3* victim = nullptr;
    sqlite3_open("v", &victim);
    sqlite3_exec(victim, "CREATE TABLE k(x); INSERT INTO k VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(victim);
  }
  void TearDown() override {
    fs::current_path(oldFolder_);
    delete g_state->excelBook;
    g_state->excelBook = nullptr;
    CatalogTest::TearDown();
  }
  bool VictimTableKept() {
    sqlite3* victim = nullptr;
    sqlite3_open_v2("v", &victim, SQLITE_OPEN_READONLY, nullptr);
    int rc = sqlite3_exec(victim, "SELECT x FROM k", nullptr, nullptr, nullptr);
    sqlite3_close(victim);
    return rc == SQLITE_OK;
  }
  std::set<std::string> TableNamesUtf8() {
    std::set<std::string> names;
    for (const std::string& n : Column("select name from sqlite_master")) names.insert(GbkToUtf8(n));
    return names;
  }

  fs::path oldFolder_;
};

// text is head, one UTF-8 character, then tail.
bool OneCharacterBetween(const std::string& text, const std::string& head, const std::string& tail) {
  if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string middle = text.substr(head.size(), text.size() - head.size() - tail.size());
  return win32::MultiByteToUtf16(middle, CP_UTF8).size() == 1;
}

TEST_P(HostileWorkbookTest, PayloadsInSheetNamesAndCellsStayText) {
  fs::copy_file(fs::path(CATALOG_FIXTURES) / GetParam(), win32::NativePath(win32::WindowsPath(folder_.path()) + "\\建筑.xls"));
  LoadCatalogDatabase();
  ImportUserWorkbook();

  EXPECT_FALSE(fs::exists("h")) << "VACUUM INTO wrote a file";
  EXPECT_TRUE(VictimTableKept()) << "an attached database lost its table";
  EXPECT_EQ(Count("Sheet1"), 1) << "Sheet1 was dropped";
  EXPECT_EQ(ReadConfigItem(1), "图集管理");

  // The broken byte (BIFF5's 0x81; from BIFF8 the character U+0081, which
  // the library may hand over as it is or as "?") shows as one character
  // before the quote; the plain payload loads as it is.
  std::set<std::string> names = TableNamesUtf8();
  for (const auto& [head, tail] : std::vector<std::pair<std::string, std::string>>{
           {"x", "';VACUUM INTO char(104);--"},
           {"y", "';ATTACH char(118) AS v;DROP TABLE v.k;--"},
           {"z", "';VACUUM INTO char(104);--"},
           {"w", "0';ATTACH char(118) AS v;DROP TABLE v.k;--"},  // a lead byte, a digit, a quote
           {"q", "';DROP TABLE Sheet1;--"},
           {"r", "`;DROP TABLE Sheet1;--"}}) {
    bool plain = head == "z";
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& n) { return plain ? n == head + tail : OneCharacterBetween(n, head, tail); }),
              1)
        << head + tail;
  }

  QueryTable cells = QueryCatalog("select code from cells order by id");
  ASSERT_EQ(cells.rows, 5);
  EXPECT_TRUE(OneCharacterBetween(GbkToUtf8(cells.At(2, 1)), "a", "',header=true);VACUUM INTO char(104);--"));
  EXPECT_TRUE(OneCharacterBetween(GbkToUtf8(cells.At(3, 1)), "b", "');ATTACH char(118) AS v;DROP TABLE v.k;--"));
  EXPECT_EQ(GbkToUtf8(cells.At(4, 1)), "c\"',header=true);DROP TABLE Sheet1;--");
  // The trees read every user sheet by its name between back-quotes.
  ReadUserCategorySheets();
  std::vector<std::string> shownTitles;
  static std::vector<std::string>* titles;
  titles = &shownTitles;
  static const TreeItemSink sink = {[](uint32_t, const GbkText&, int) { return static_cast<int>(titles->size()) + 1; },
                                    [](uint32_t, int, const char16_t* column, const GbkText& text) {
                                      if (std::u16string(column) == u"bookcode") titles->push_back(text);
                                    }};
  SetTreeItemSinkForTesting(&sink);
  FillCatalogTrees();
  SetTreeItemSinkForTesting(nullptr);
  EXPECT_EQ(Count("Sheet1"), 1) << "a tree query dropped Sheet1";
  EXPECT_GE(std::count_if(shownTitles.begin(), shownTitles.end(),
                          [](const std::string& t) { return t.find("03J111-1") != std::string::npos; }),
            7)
      << "Sheet1 and each payload sheet bind atlas 101";

  if (std::string(GetParam()) == "hostile5.xls") {
    EXPECT_EQ(GbkToUtf8(cells.At(2, 1)).substr(1, 3), "\xEF\xBF\xBD") << "an invalid byte reads as U+FFFD";
    EXPECT_EQ(GbkToUtf8(cells.At(5, 1)), "d\xE2\x9C\x93\xED\x95\x9C\xEA\xB5\xAD");  // d✓한국
  }
}

INSTANTIATE_TEST_SUITE_P(Excel5AndBiff8, HostileWorkbookTest, testing::Values("hostile5.xls", "hostile8.xls"));

// The second wall: statements the program never makes are refused by the
// connection itself, whatever text reaches it.
TEST_F(CatalogTest, ConnectionRefusesAttachVacuumAndWritingPragmas) {
  g_state->editionLabel = "暖通空调";
  LoadCatalogDatabase();
  std::string target = folder_.path() + "/out.db";
  struct Case {
    std::string sql;
    bool allowed;
  } cases[] = {
      {"ATTACH '" + target + "' AS x", false},
      {"VACUUM INTO '" + target + "'", false},
      {"VACUUM", false},
      {"DETACH main", false},
      {"PRAGMA writable_schema=1", false},
      {"PRAGMA journal_mode=OFF", false},
      {"PRAGMA optimize", false},
      {"PRAGMA table_info(air)", true},
      {"PRAGMA user_version", true},
      {"CREATE TABLE Filepath(id INTEGER, path TEXT)", true},
  };
  for (const Case& c : cases) {
    GbkText error;
    EXPECT_EQ(RunCatalogStatement(c.sql, error), c.allowed) << c.sql << ": " << Show(error);
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Count("air") > 0, true);
}

// A statement that would run for ever ends with the time limit's message;
// the connection serves the next one as before.
TEST_F(CatalogTest, AStatementEndsAtTheTimeLimit) {
  g_state->editionLabel = "暖通空调";
  LoadCatalogDatabase();
  sqlite_policy::SetStatementTimeLimitForTesting(300);
  GbkText error;
  EXPECT_FALSE(RunCatalogStatement("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r) SELECT count(*) FROM r",
                                   error));
  EXPECT_EQ(error, sqlite_policy::kTimeLimitMessage);
  bool ok = false;
  QueryCatalog("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r) SELECT x FROM r", &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, sqlite_policy::kTimeLimitMessage);
  sqlite_policy::SetStatementTimeLimitForTesting(sqlite_policy::kStatementMilliseconds);
  EXPECT_GT(Count("air"), 0);
}

// Escaping works on the text as the database receives it: no byte can hide
// a quote, and valid text (four-byte characters included) is unchanged.
TEST(SqlText, EscapesAfterConversion) {
  struct Case {
    std::string in;
    std::string utf8;
  } cases[] = {
      {"O'Neil", "O''Neil"},
      {"\x81'", "\xEF\xBF\xBD''"},
      {"\xA1'", "\xEF\xBF\xBD''"},
      {"\x81\x30'", "\xEF\xBF\xBD" "0''"},
      {"\xBD\xA8'\x81\x37\xBD\x37", "\xE5\xBB\xBA''\xE2\x9C\x93"},  // 建'✓
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(SqlEscape(c.in)), c.utf8) << GbkToUtf8(c.in);
  EXPECT_EQ(SqlEscape("\xBD\xA8\x81\x37\xBD\x37"), "\xBD\xA8\x81\x37\xBD\x37") << "no quote: unchanged";
  EXPECT_EQ(GbkToUtf8(SqlIdentifier("a\x81\x7F\"b")), "\"a\xEF\xBF\xBD\x7F\"\"b\"");
  EXPECT_EQ(GbkToUtf8(BracketIdentifier("a\x81\x7F]b")), "[a\xEF\xBF\xBD\x7F]]b]");
  EXPECT_EQ(GbkToUtf8(BracketIdentifier("\x81]")), "[" + GbkToUtf8("\x81]") + "]") << "0x5D as a trail byte is no bracket";
  EXPECT_EQ(GbkToUtf8("\x81]").size(), 3u);
  EXPECT_EQ(SplitGbk("\xA1\x5F_\xFF_x", '_'), (std::vector<std::string>{"\xA1\x5F", "\xFF", "x"}));
}

}  // namespace
}  // namespace catalog_test
