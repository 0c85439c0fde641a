/*
 * Tests how catalog tree items are built, recording each insert through a sink that stands in for
 * the tree adapter. The recorder keeps each item's parent and column texts, and item ids start at
 * 1 with 0 as the root. TreeTest opens an empty database, names the architecture tables, and
 * builds sheet tables from rows of cells. The cases cover the system tree from category and atlas
 * tables with their file bindings, and the user tree from sheet names split at underscores into
 * mycate rows. They also cover the exact mycate statements, the setting that turns the user tree
 * off, editions without tables, the XCGUI adapter against the recorder, and IsBoundPath.
 */
#include <map>

#include "catalog/catalog_tree.h"
#include "catalog/sheet_table.h"
#include "catalog_fixture.h"
#include "platform/win32/codepage.h"
#include "platform/xcgui/xcgui_import.h"

namespace catalog_test {
namespace {

// Items as the tree code makes them: parent and column texts, id = index.
struct RecordedItem {
  // Id of the parent item, 0 for the root.
  int parent;
  // Texts set per column name; the insert text goes under cate1.
  std::map<std::u16string, std::string> columns;
};
// The sink holds plain function pointers, so recorded items live in a global that SetUp clears.
std::vector<RecordedItem> g_items;

int RecordInsert(uint32_t, const GbkText& text, int parentItem) {
  // The insert text is recorded as the cate1 column, matching what Category and Atlas expect.
  g_items.push_back({parentItem, {{u"cate1", text}}});
  // Returns the size after the push, so the first item gets id 1.
  return static_cast<int>(g_items.size());  // ids from 1; the root is 0
}
void RecordSetText(uint32_t, int item, const char16_t* column, const GbkText& text) {
  // Item ids are 1-based, so id n is stored at index n - 1; at throws on an id never inserted.
  g_items.at(static_cast<size_t>(item - 1)).columns[column] = text;
}
// The insert function first, then the set-text function.
const TreeItemSink kRecorder = {RecordInsert, RecordSetText};

// The expected form of one item: parent id and the columns that are set.
struct Expected {
  int parent;
  std::map<std::u16string, std::string> columns;
};
Expected Category(int parent, const std::string& name, const std::string& id) {
  // A category sets only its name under cate1 and its id under cateid.
  return {parent, {{u"cate1", name}, {u"cateid", id}}};
}
Expected Atlas(int parent, const std::string& code, const std::string& title, const std::string& id,
               const std::string& file) {
  // An atlas is inserted with an empty cate1 text, then gets its four book columns; booktotal is
  // never set.
  return {parent, {{u"cate1", ""}, {u"bookcode", code}, {u"bookname", title}, {u"bookid", id}, {u"bookfile", file}}};
}

std::string Describe(const std::map<std::u16string, std::string>& columns) {
  std::string out;
  // Each char16_t of a column name is narrowed to a char, enough for the ASCII names used here.
  for (const auto& [k, v] : columns) out += std::string(k.begin(), k.end()) + "=" + Show(v) + " ";
  return out;
}

class TreeTest : public CatalogTest {
 protected:
  void SetUp() override {
    // The base SetUp creates g_state before anything below uses it.
    CatalogTest::SetUp();
    g_items.clear();
    SetTreeItemSinkForTesting(&kRecorder);
    OpenEmptyDatabase();
    g_state->atlasTable = "architecture";
    g_state->categoryTable = "architecture_cate";
  }
  void TearDown() override {
    // The sink is removed before the base TearDown deletes g_state.
    SetTreeItemSinkForTesting(nullptr);
    CatalogTest::TearDown();
  }
  void ExpectItems(const std::vector<Expected>& expected) {
    // Stops on a count mismatch, since indexing the lists would then go out of range.
    ASSERT_EQ(g_items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(g_items[i].parent, expected[i].parent) << "item " << i + 1;
      EXPECT_EQ(g_items[i].columns, expected[i].columns)
          << "item " << i + 1 << ": " << Describe(g_items[i].columns) << " / " << Describe(expected[i].columns);
    }
  }
  // A sheet table from rows of cells (first row: column names).
  void Sheet(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    // The first row sets the column count, and shorter rows are padded with empty cells by the
    // callback.
    int cols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    CreateSheetTable(name, BuildSheetCsv(0, static_cast<int>(rows.size()), 0, cols, [&](int r, int c) {
                       return c < static_cast<int>(rows[r].size()) ? rows[r][c] : std::string();
                     }));
    ASSERT_TRUE(g_state->lastSqlOk) << Show(name);
  }
  // Columns the trees read from a sheet: atlas id, code, title, folder and file name.
  const std::vector<std::string> kHeader = {"id", "code", "title", "图集所在文件夹", "文件名"};
};

TEST_F(TreeTest, SystemTreeWithBindingsAndMarks) {
  ASSERT_TRUE(CreateBuiltinTable(
      "architecture_cate",
      PackBlock("\"cateid\",\"sublibid\",\"sublibname\",\"sublibidall\",\"sublibnameall\",\"upsublibid\",\"upsublibname\"\r\n"
                "\"1\",\"1\",\"结构\",,,,\r\n"
                "\"1\",\"3\",\"钢结构\",,,\"1\",\r\n"
                "\"1\",\"2\",\"平法\",,,\"1\",\r\n"
                "\"1\",\"4\",\"基础\",,,\"2\",\r\n"
                "\"1\",\"5\",\"建筑\",,,,\r\n")));
  ASSERT_TRUE(CreateBuiltinTable(
      "architecture",
      PackBlock("\"id\",\"title\",\"code\",\"code2\",\"ClassID\"\r\n"
                "\"110\",\"混凝土结构施工图\",\"16G101-1\",\"002\",\"2\"\r\n"
                "\"111\",\"板式楼梯\",\"16G101-2\",\"001\",\"2\"\r\n"
                "\"112\",\"独立基础\",\"16G101-3\",\"001\",\"4\"\r\n"
                "\"113\",\"节点\",\"16G519\",\"001\",\"3\"\r\n"
                "\"114\",\"不显示\",\"X\",\"001\",\"1\"\r\n")));
  // Atlas 110 has two rows, 111 has an empty folder and file, 113 has a file name with an
  // apostrophe, and 112 has no row.
  Sheet("Sheet1", {kHeader,
                   {"110", "16G101-1", "t", "\\图集", "16G101-1.pdf"},
                   {"110", "16G101-1", "t", "\\别处", "second.pdf"},
                   {"111", "16G101-2", "t", "", ""},
                   {"113", "16G519", "t", "D:\\书", "it's.pdf"}});
  FillSystemCatalogTree();
  // 111 comes before 110 here, and under each category its atlases come before its subcategories.
  // Bound atlases are marked [√] and the others [×]; the path is folder, backslash, file. Atlas
  // 114 belongs to a top-level category and appears nowhere.
  ExpectItems({
      Category(0, "结构", "1"),
      Category(1, "平法", "2"),  // children ordered by name
      Atlas(2, "[×]16G101-2", "板式楼梯", "111", "\\"),  // empty folder and file
      Atlas(2, "[√]16G101-1", "混凝土结构施工图", "110", "\\图集\\16G101-1.pdf"),
      Category(2, "基础", "4"),
      Atlas(5, "[×]16G101-3", "独立基础", "112", ""),
      Category(1, "钢结构", "3"),
      Atlas(7, "[√]16G519", "节点", "113", "D:\\书\\it's.pdf"),
      Category(0, "建筑", "5"),
  });
}


std::string ReadLog(const std::string& folder) { return testing_support::ReadFile(folder + "/log.txt"); }

TEST_F(TreeTest, UserTreeFromSheetNames) {
  // The row without an id and the row c4 without a title give no items.
  Sheet("A", {kHeader,
              {"2", "c2", "t2", "\\f", "2.pdf"},
              {"1", "c1", "t1", "", ""},
              {"", "c0", "no id", "", ""},
              {"4", "c4", "", "", ""}});
  Sheet("A_B", {kHeader, {"5", "b5", "tb", "D:\\x", "5.pdf"}});
  Sheet("A_C", {kHeader});
  Sheet("X__Y", {kHeader, {"6", "y6", "ty", "\\y", "6.pdf"}});
  Sheet("B's \"q\"", {kHeader, {"7", "q7", "tq", "\\q", "7.pdf"}});
  // Trace: A_B makes A (1), then B (2). A_C adds C (3). X__Y makes X (4), then an empty-named X_
  // (5), then Y (6). The quoted name is a top level (7).
  g_state->userSheetNames = {"A_B", "A", "A_C", "X__Y", "B's \"q\""};
  FillUserCatalogTreeOfSheets();

  EXPECT_EQ(QueryCatalog("select id,catename,catenameall,upcateid from mycate").cells,
            (std::vector<std::string>{"id", "catename", "catenameall", "upcateid",  //
                                      "1", "A", "A", "",                             //
                                      "2", "B", "A_B", "1",                          //
                                      "3", "C", "A_C", "1",                          //
                                      "4", "X", "X", "",                             //
                                      "5", "", "X_", "4",                            //
                                      "6", "Y", "X__Y", "5",                         //
                                      "7", "B's \"q\"", "B's \"q\"", ""}));
  // Under A, atlas c1 (id 1) comes before c2 (id 2), each with the same marks and paths as in the
  // system tree.
  ExpectItems({
      Category(0, "A", "1"),
      Atlas(1, "[×]c1", "t1", "1", "\\"),
      Atlas(1, "[√]c2", "t2", "2", "\\f\\2.pdf"),
      Category(1, "B", "2"),
      Atlas(4, "[√]b5", "tb", "5", "D:\\x\\5.pdf"),
      Category(1, "C", "3"),
      Category(0, "X", "4"),  // no sheet X: no atlases
      Category(7, "", "5"),
      Category(8, "Y", "6"),
      Atlas(9, "[√]y6", "ty", "6", "\\y\\6.pdf"),
      Category(0, "B's \"q\"", "7"),
      Atlas(11, "[√]q7", "tq", "7", "\\q\\7.pdf"),
  });
  std::string log = ReadLog(folder_.path());
  // Each non-top category logs its row count; the empty-named category, with no sheet behind it,
  // logs -1.
  for (const char* line : {"正在分析用户自定义表中的内容：A_B", "B 分类有1条记录。", "C 分类有0条记录。",
                           "  分类有-1条记录。", "Y 分类有1条记录。", "分析用户自定义目录……", "用户自定义目录加载完毕！"})
    EXPECT_NE(log.find(line), std::string::npos) << Show(line);
  // Top levels log no count, and this edition does not name them.
  EXPECT_EQ(log.find("A 分类有"), std::string::npos);
  // Top-level categories log no count.
  EXPECT_EQ(log.find("X 分类有"), std::string::npos);
  EXPECT_EQ(log.find("取得用户自定义顶级分类"), std::string::npos);
}

TEST_F(TreeTest, MycateStatementsKeepTheirForms) {
  CreateUserCategoryTable();
  EXPECT_TRUE(g_state->lastSqlOk);
  // The exact CREATE text, line breaks included.
  EXPECT_EQ(g_state->lastSql,
            "CREATE TABLE \"main\".\"mycate\" (\r\n  \"id\" INTEGER NOT NULL,\r\n  \"catename\" TEXT,\r\n"
            "  \"catenameall\" TEXT,\r\n  \"upcateid\" integer,\r\n  PRIMARY KEY (\"id\")\r\n);");
  // A name not in mycate gives "-1".
  EXPECT_EQ(FindUserCategory("甲"), "-1");
  EXPECT_EQ(g_state->lastSql, "select * from mycate where catenameall='甲'");
  g_state->userSheetNames = {"甲_乙"};
  BuildUserCategoryRows();
  // The parent segment gets id 1 first, so the full name gets id 2.
  EXPECT_EQ(FindUserCategory("甲_乙"), "2");
  EXPECT_EQ(g_state->lastSql, "select id from mycate where catenameall='甲_乙'");
  DropUserCategoryTable();
  EXPECT_EQ(g_state->lastSql, "DROP TABLE IF EXISTS `mycate`");
  // After the drop, queries on mycate fail and return zero rows.
  EXPECT_EQ(QueryCatalog("select * from mycate").rows, 0);
}

TEST_F(TreeTest, ConfigRowFourTurnsTheUserTreeOff) {
  // Three columns are enough for the category table to give a tree item.
  ASSERT_TRUE(CreateBuiltinTable("architecture_cate", PackBlock("\"sublibid\",\"sublibname\",\"upsublibid\"\r\n\"1\",\"甲\",\r\n")));
  Sheet("版本信息", {{"id", "属性值"}, {"4", "否"}});
  Sheet("A", {kHeader, {"1", "c1", "t1", "", ""}});
  g_state->userSheetNames = {"A"};  // would give a user category
  FillCatalogTrees();
  // Setting row 4 in the settings sheet leaves only the system tree, despite the user sheet A.
  ExpectItems({Category(0, "甲", "1")});
  EXPECT_EQ(ReadLog(folder_.path()).find("分析用户自定义目录"), std::string::npos);
  // The user category table is dropped as the last statement.
  EXPECT_EQ(g_state->lastSql, "DROP TABLE IF EXISTS `mycate`");
}

TEST_F(TreeTest, EditionsWithoutTablesGetAnEmptySystemTree) {
  g_state->atlasTable = "water";
  g_state->categoryTable = "water_cate";
  // The water tables were never created, so the category query fails.
  FillSystemCatalogTree();
  EXPECT_TRUE(g_items.empty());
  EXPECT_EQ(g_state->categoryRows.rows, 0);
  EXPECT_FALSE(g_state->lastSqlOk);
}

// The same items through the kit's tree adapter, read back column by column.
TEST_F(TreeTest, KitAdapterHoldsTheSameItems) {
  // Two categories and two atlases, recorded first and then rebuilt through the adapter.
  ASSERT_TRUE(CreateBuiltinTable(
      "architecture_cate",
      PackBlock("\"sublibid\",\"sublibname\",\"upsublibid\"\r\n\"1\",\"结构\",\r\n\"2\",\"平法\",\"1\"\r\n")));
  ASSERT_TRUE(CreateBuiltinTable(
      "architecture", PackBlock("\"id\",\"title\",\"code\",\"code2\",\"ClassID\"\r\n"
                                "\"110\",\"混凝土结构施工图\",\"16G101-1\",\"1\",\"2\"\r\n"
                                "\"111\",\"板式楼梯\",\"16G101-2\",\"2\",\"2\"\r\n")));
  Sheet("Sheet1", {kHeader, {"110", "16G101-1", "t", "\\图集", "16G101-1.pdf"}});
  FillSystemCatalogTree();
  // Copied before the second fill, which goes to the adapter instead of the recorder.
  std::vector<RecordedItem> recorded = g_items;

  SetTreeItemSinkForTesting(nullptr);
  XInitXCGUI(u"");
  g_state->catalogTreeAdapter = XAdTree_Create();
  const char16_t* columns[] = {u"cate1", u"cateid", u"bookcode", u"bookname", u"bookfile", u"booktotal", u"bookid"};
  for (const char16_t* c : columns) XAdTree_AddColumn(g_state->catalogTreeAdapter, c);
  // The same data goes into a real adapter, whose item ids match the recorder's ids 1 to 4.
  FillSystemCatalogTree();
  ASSERT_EQ(recorded.size(), 4u);
  for (size_t i = 0; i < recorded.size(); ++i) {
    for (const char16_t* c : columns) {
      const WCHAR* text = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, static_cast<int>(i + 1), c);
      auto it = recorded[i].columns.find(c);
      // A column the recorder never set, such as booktotal, is expected to read as empty.
      std::string expected = it == recorded[i].columns.end() ? "" : it->second;
      std::u16string got = text ? std::u16string(text) : std::u16string();
      // Adapter texts are UTF-16 and are turned back into GBK to compare with the recorded texts.
      EXPECT_EQ(win32::Utf16ToGbk(got), expected) << "item " << i + 1 << " " << std::string(c, c + std::char_traits<char16_t>::length(c));
    }
  }
  XExitXCGUI();
}

TEST(TreeMarkTest, BoundPaths) {
  // An empty path and a lone backslash count as unbound, which is why an atlas whose folder and
  // file are both empty gets [×].
  EXPECT_FALSE(IsBoundPath(""));
  EXPECT_FALSE(IsBoundPath("\\"));
  EXPECT_TRUE(IsBoundPath("\\a.pdf"));
  // Any path longer than one character counts as bound, even two backslashes.
  EXPECT_TRUE(IsBoundPath("\\\\"));
}

}  // namespace
}  // namespace catalog_test
