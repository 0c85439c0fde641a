/*
 * Tests the import of an edition's workbook into the catalog database. Each test copies a fixture
 * workbook into the test folder under a chosen name, then runs LoadCatalogDatabase and
 * ImportUserWorkbook in that order, which turns every sheet into a table. The tests then check the
 * result through sqlite_master, ReadConfigItem, ReadUserCategorySheets and FillCatalogTrees.
 * ImportTest keeps an ExcelBook and the edition label in the shared g_state for the length of a
 * test. The tree test swaps in a recording sink, so every tree item and its column texts land in
 * g_items, where the two trees can be rebuilt.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "catalog/catalog_tree.h"
#include "catalog/excel_book.h"
#include "catalog/workbook_import.h"
#include "catalog_fixture.h"

namespace catalog_test {
namespace {

class ImportTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // TearDown deletes this book and sets the pointer back to null, so each test starts with a
    // fresh ExcelBook and no book outlives its test.
    g_state->excelBook = new ExcelBook();
    // The label picks the workbook's file name: with 建筑 the import looks for 建筑.xls in the test
    // folder, as the workbookPath checks below show.
    g_state->editionLabel = "建筑";
  }
  void TearDown() override {
    delete g_state->excelBook;
    g_state->excelBook = nullptr;
    CatalogTest::TearDown();
  }
  // The same fixture is copied under whatever name is given, so the name alone decides whether the
  // import finds a workbook. The GBK name is joined in Windows form and then turned into a native
  // path before copying.
  void PlaceWorkbook(const std::string& gbkName) {
    std::filesystem::copy_file(CATALOG_FIXTURES "/catalog.xls",
                               win32::NativePath(win32::WindowsPath(folder_.path()) + "\\" + gbkName));
  }
  // Leaves out the three built-in tables. Ordering by rowid follows the order in which entries
  // were added to sqlite_master, so the expected lists also check the order of the imported
  // sheets.
  std::vector<std::string> SheetTables() {
    return Column("select name from sqlite_master where name not in ('architecture','architecture_cate','downsearch') "
                  "order by rowid");
  }
};

TEST_F(ImportTest, EverySheetBecomesATable) {
  PlaceWorkbook("建筑.xls");
  LoadCatalogDatabase();
  ImportUserWorkbook();
  EXPECT_EQ(g_state->workbookPath, win32::WindowsPath(folder_.path()) + "\\建筑.xls");
  EXPECT_EQ(SheetTables(), (std::vector<std::string>{"版本信息", "Sheet1", "标准_A", "标准_B", "A__B", "起于第三行",
                                                     "单列", "C列空", "O'Neil", "空表"}));
  // Header row 3 of a range that starts in column B.
  EXPECT_EQ(Column("select title from 起于第三行 where id=4"), std::vector<std::string>{"丁"});
  // An empty header cell in column C names its column 2.
  EXPECT_EQ(Column("select \"2\" from C列空"), std::vector<std::string>{"第三列"});
  // One column: lines end with a comma, which adds an unnamed column.
  QueryTable one = QueryCatalog("select * from 单列");
  EXPECT_EQ(one.cols, 2);
  EXPECT_EQ(one.rows, 3);
  // At takes a 1-based row and column. Row 1, column 2 is the unnamed column that the trailing
  // comma adds, and it reads as an empty string.
  EXPECT_EQ(one.At(1, 2), "");
  EXPECT_EQ(Count("空表"), 0);
  // Apostrophes and double quotes in the sheet name and cells load as text.
  QueryTable quoted = QueryCatalog("select code,title,图集所在文件夹 from `O'Neil` where id=8");
  ASSERT_EQ(quoted.rows, 2);
  EXPECT_EQ(quoted.At(2, 1), "F'8");
  EXPECT_EQ(quoted.At(2, 2), "say \"hi\", O'Neil");
  EXPECT_EQ(quoted.At(2, 3), "\\it's");
}

TEST_F(ImportTest, ConfigurationRowsByNumber) {
  PlaceWorkbook("建筑.xls");
  LoadCatalogDatabase();
  ImportUserWorkbook();
  struct Case {
    int id;
    const char* value;
  } cases[] = {{1, "图集管理"}, {4, "是"}, {6, "2.1"}, {7, "是"}, {8, "找不到该配置项！"}, {5, "找不到该配置项！"}};
  for (const Case& c : cases) EXPECT_EQ(ReadConfigItem(c.id), c.value) << c.id;
}

TEST_F(ImportTest, MissingWorkbookGivesNoSheetsAndNoMessage) {
  // Only 结构.xls exists while the label is 建筑. The path is still set to 建筑.xls, but no sheet,
  // configuration item or user category comes of it.
  PlaceWorkbook("结构.xls");  // another edition's file
  LoadCatalogDatabase();
  ImportUserWorkbook();
  EXPECT_EQ(g_state->workbookPath, win32::WindowsPath(folder_.path()) + "\\建筑.xls");
  EXPECT_EQ(SheetTables(), std::vector<std::string>{});
  EXPECT_EQ(ReadConfigItem(1), "找不到该配置项！");
  ReadUserCategorySheets();
  EXPECT_TRUE(g_state->userSheetNames.empty());
}

TEST_F(ImportTest, UnreadableWorkbookLeavesOneLogLineWithTheReason) {
  std::string random(4096, '\0');
  // A fixed formula fills the bytes, so every run reads the same input.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  std::ifstream fixture(CATALOG_FIXTURES "/catalog.xls", std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  // An .xlsx renamed .xls: a zip holding a workbook part.
  std::string zip = std::string("PK\x03\x04", 4) + std::string(26, '\0') + "xl/workbook.xml";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"random bytes", random}, {"truncated", whole.substr(0, whole.size() / 3)}, {"xlsx renamed", zip}};
  const std::string log = folder_.path() + "/log.txt";
  for (const Case& c : cases) {
    // The log is removed before each case, so the line count below measures only this case's
    // import.
    std::filesystem::remove(log);
    // Overwrites the edition's workbook with the case's bytes under the name the import looks for.
    std::ofstream(win32::NativePath(win32::WindowsPath(folder_.path()) + "\\建筑.xls"), std::ios::binary) << c.bytes;
    LoadCatalogDatabase();
    ImportUserWorkbook();
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("读取Excel配置文件失败：");
    ASSERT_NE(at, std::string::npos) << c.what;
    // The line runs from the prefix up to the first CRLF after it.
    std::string line = text.substr(at, text.find("\r\n", at) - at);
    EXPECT_GT(line.size(), std::string("读取Excel配置文件失败：").size() + 3) << c.what << ": the library's reason";
    // The whole log must hold exactly one newline: a single entry, ending in CRLF.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": one line\n" << Show(text);
    EXPECT_EQ(ReadConfigItem(1), "找不到该配置项！");
    // The database is closed and its pointer cleared, so the next case's LoadCatalogDatabase opens
    // it afresh.
    sqlite3_close(g_state->catalogDatabase);
    g_state->catalogDatabase = nullptr;
  }
}

TEST_F(ImportTest, WorkbookFileFollowsTheEdition) {
  for (const char* label : {"结构", "暖通空调", "城市道路"}) {
    g_state->editionLabel = label;
    SetWorkbookPath();
    EXPECT_EQ(g_state->workbookPath, win32::WindowsPath(folder_.path()) + "\\" + label + ".xls") << Show(label);
  }
  // The path is cleared first, so an empty result must come from SetWorkbookPath for 机械 and not
  // from the value left by the loop.
  g_state->workbookPath.clear();
  g_state->editionLabel = "机械";
  SetWorkbookPath();
  EXPECT_EQ(g_state->workbookPath, "");
}

// Both trees from the built-in tables and the fixture workbook, as the
// main window fills them; item ids are counted by the recorder.
std::vector<std::pair<int, std::map<std::u16string, std::string>>> g_items;
// Item ids are the new size of g_items: the first item is 1, and each id is its index plus one.
// RecordSetText depends on this, and parent 0 marks a top-level item.
int RecordInsert(uint32_t, const GbkText& text, int parent) {
  g_items.push_back({parent, {{u"cate1", text}}});
  return static_cast<int>(g_items.size());
}
void RecordSetText(uint32_t, int item, const char16_t* column, const GbkText& text) {
  // at() throws for an id that RecordInsert never handed out.
  g_items.at(static_cast<size_t>(item - 1)).second[column] = text;
}
const TreeItemSink kRecorder = {RecordInsert, RecordSetText};

TEST_F(ImportTest, TreesOfTheBuiltInCatalogAndTheWorkbook) {
  PlaceWorkbook("建筑.xls");
  LoadCatalogDatabase();
  ImportUserWorkbook();
  g_items.clear();
  SetTreeItemSinkForTesting(&kRecorder);
  FillCatalogTrees();
  SetTreeItemSinkForTesting(nullptr);

  // A later item with the same bookid replaces the earlier one here.
  std::map<std::string, std::map<std::u16string, std::string>> atlases;  // by bookid
  int systemAtlases = 0;
  for (const auto& [parent, columns] : g_items) {
    auto id = columns.find(u"bookid");
    if (id == columns.end()) continue;
    atlases[id->second] = columns;
    // Items with a bookid of 101 or more count as system atlases, and their count must equal the
    // rows of architecture.
    if (std::stoi(id->second) >= 101) ++systemAtlases;  // user sheets use ids below
  }
  EXPECT_EQ(systemAtlases, Count("architecture"));
  EXPECT_EQ(atlases["101"][u"bookcode"], "[√]03J111-1");
  EXPECT_EQ(atlases["101"][u"bookfile"], "\\图集\\03J111-1.pdf");  // the first of two rows
  EXPECT_EQ(atlases["102"][u"bookcode"], "[×]03J111-2");
  EXPECT_EQ(atlases["102"][u"bookfile"], "\\");
  EXPECT_EQ(atlases["103"][u"bookfile"], "");

  // The user categories follow the system tree: 标准 (no sheet of its own)
  // holding A and B, then A with an empty level holding B, then the others.
  std::vector<std::string> topUser;
  size_t firstUser = 0;
  // The loop keeps overwriting firstUser, so it ends on the last top-level 标准. It must not be item
  // 0, because the system tree comes first.
  for (size_t i = 0; i < g_items.size(); ++i)
    if (g_items[i].first == 0 && g_items[i].second[u"cate1"] == "标准") firstUser = i;
  ASSERT_GT(firstUser, 0u);
  for (size_t i = firstUser; i < g_items.size(); ++i)
    if (g_items[i].first == 0) topUser.push_back(g_items[i].second[u"cate1"]);
  EXPECT_EQ(topUser, (std::vector<std::string>{"标准", "A", "起于第三行", "单列", "C列空", "O'Neil", "空表"}));
  // The item at index firstUser has the id firstUser+1, so its first child must name that id as
  // its parent.
  int standard = static_cast<int>(firstUser) + 1;
  EXPECT_EQ(g_items[firstUser + 1].first, standard);
  EXPECT_EQ(g_items[firstUser + 1].second[u"cate1"], "A");
  EXPECT_EQ(g_items[firstUser + 2].second[u"bookcode"], "[√]A1");
  EXPECT_EQ(g_items[firstUser + 2].second[u"bookfile"], "\\a\\1.pdf");
  EXPECT_EQ(g_items[firstUser + 3].second[u"cate1"], "B");
  EXPECT_EQ(g_items[firstUser + 4].second[u"bookcode"], "[×]B2");  // the row without id gives no item
  EXPECT_EQ(g_items[firstUser + 5].second[u"cate1"], "A");
  EXPECT_EQ(atlases["8"][u"bookcode"], "[√]F'8");
  EXPECT_EQ(QueryCatalog("select * from mycate").rows, 0);  // dropped at the end
}

}  // namespace
}  // namespace catalog_test
