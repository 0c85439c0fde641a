// The workbook read through ADO (settings rows by position, bindings by id)
// and the catalog trees built from it, against fixture program folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_database.h"
#include "core/program_state.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "hvac/catalog_hvac.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "hvac/small_variants.h"
#include "hvac/start_hvac.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Reinterprets the char8_t bytes as char without converting them, so the result is the UTF-8 text
// exactly as written.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }

// One tree item as the recording sink saw it. parent is the number another insert returned, and
// columns maps each column name to its text.
struct Item {
  int parent;
  std::string text;
  std::map<std::string, std::string> columns;  // UTF-8
};
std::vector<Item> g_items;

// Hands out 1-based item numbers: the first insert returns 1, and the texts later set on item 1
// land in g_items[0].
int RecordInsert(uint32_t, const GbkText& text, int parent) {
  g_items.push_back({parent, Utf8(text), {}});
  return static_cast<int>(g_items.size());
}
void RecordText(uint32_t, int item, const char16_t* column, const GbkText& text) {
  // The column name becomes a GBK key and the value is stored as UTF-8. item must be a number that
  // RecordInsert returned.
  g_items[static_cast<size_t>(item - 1)].columns[win32::Utf16ToGbk(column)] = Utf8(text);
}
// ProgramFolder installs this in place of the tree control, so the catalog fills land in g_items.
const TreeItemSink kRecorder = {RecordInsert, RecordText};

// A program folder holding one fixture workbook (or none), with the globals
// of this program made for it.
class ProgramFolder {
 public:
  // Copies the fixture in as 暖通空调.xls, or leaves the folder without a workbook when fixture is
  // null. The folder is set before CreateGlobalsHvac builds the globals for it.
  explicit ProgramFolder(const char8_t* fixture) {
    if (fixture) fs::copy(FIXTURE_DIR + U8(fixture), folder_.path() + U8(u8"/暖通空调.xls"));
    win32::SetProgramFolderForTesting(win32::WindowsPath(folder_.path()));
    // Every message box is recorded and answered with IDOK. The hook captures this, so the object
    // must stay in place while the hook is installed; the destructor removes it.
    win32::SetMessageBoxAnswerForTesting([this](const win32::MessageBoxRecord& r) {
      boxes.push_back(r);
      return IDOK;
    });
    CreateGlobalsHvac();
    g_state->editionLabel = "暖通空调";
    SetTreeItemSinkForTesting(&kRecorder);
    // Cleared here because g_items is shared by every test in the file.
    g_items.clear();
  }
  ~ProgramFolder() {
    // The globals are freed while the sink and the hooks are still in place. folder_ is destroyed
    // only after this body has run, so the temp folder outlives the reset.
    FreeGlobalsHvac();
    SetTreeItemSinkForTesting(nullptr);
    win32::SetMessageBoxAnswerForTesting(nullptr);
    win32::SetProgramFolderForTesting("");
  }
  std::string Log() const {
    return win32::GbkToUtf8(testing_support::ReadFile(folder_.path() + "/log.txt"));
  }
  std::vector<win32::MessageBoxRecord> boxes;

 private:
  testing_support::TempFolder folder_;
};

// Returns the first item whose bookid column equals id, or null when no item has it.
const Item* AtlasItem(const std::string& id) {
  for (const Item& item : g_items)
    if (item.columns.count("bookid") && item.columns.at("bookid") == id) return &item;
  return nullptr;
}

// Returns the 1-based number of the first item with this text that also has a cateid column, or
// -1. An atlas item with the same text does not match.
int CategoryItem(const std::string& name) {
  for (size_t i = 0; i < g_items.size(); ++i)
    if (g_items[i].text == name && g_items[i].columns.count("cateid")) return static_cast<int>(i + 1);
  return -1;
}

// Returns the codes of the direct children of parent, in the order they were inserted.
std::vector<std::string> AtlasCodesUnder(int parent) {
  std::vector<std::string> codes;
  for (const Item& item : g_items)
    if (item.parent == parent && item.columns.count("bookcode")) codes.push_back(item.columns.at("bookcode"));
  return codes;
}

TEST(ConfigWorkbook, SettingsRowsAreTakenByPositionAndBindingsById) {
  ProgramFolder program(u8"/full/暖通空调.xls");
  // Opening the workbook comes first; both the settings rows and the atlas lookups below read from
  // the connection it leaves.
  OpenConfigWorkbookAdo();
  EXPECT_TRUE(g_hvac->adoOk);
  EXPECT_TRUE(g_hvac->adoRecordset->IsOpen());  // left open on Sheet1
  EXPECT_TRUE(ReadConfigRowsByPosition());
  ASSERT_EQ(g_hvac->configRows.size(), 9u);
  EXPECT_EQ(Utf8(g_hvac->configRows[0]), U8(u8"示例开发者"));  // the row with id 2
  EXPECT_EQ(Utf8(g_hvac->configRows[6]), U8(u8"是"));          // id 8, the seventh row
  EXPECT_TRUE(program.boxes.empty());

  struct Case {
    const char* id;
    const char8_t* path;
  } cases[] = {{"101", u8"\\图集\\101.pdf"}, {"102", u8""}, {"103", u8""}, {"104", u8"\\图集\\104.pdf"},
               {"105", u8""},           {"1 or 1=1", u8""}, {"x'", u8""}};
  // Besides the bound ids (101, 104) and the unbound ones, ids that hold spaces, an equals sign or
  // a quote must find no file either, giving the same empty path as an unbound id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Utf8(LookUpAtlasFileHvac(c.id)), U8(c.path));
  }
  std::string log = program.Log();
  EXPECT_NE(log.find(U8(u8"连接Excel配置文件成功！Excel文件版本：")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"打开Excel系统表成功！")), std::string::npos);
}

TEST(ConfigWorkbook, AMissingWorkbookIsReportedOnceAndGivesNoRows) {
  // A null fixture leaves the program folder without any workbook.
  ProgramFolder program(nullptr);
  OpenConfigWorkbookAdo();
  EXPECT_FALSE(g_hvac->adoOk);
  // Called even though the open failed, to show that it yields no rows and raises no second
  // message box.
  ReadConfigRowsByPosition();
  EXPECT_TRUE(g_hvac->configRows.empty());
  ASSERT_EQ(program.boxes.size(), 1u);
  EXPECT_EQ(Utf8(program.boxes[0].text), U8(u8"配置文件不存在！请检查Excel文件。"));
  EXPECT_EQ(program.boxes[0].caption, "");
  EXPECT_EQ(program.boxes[0].type, static_cast<UINT>(MB_OK | MB_TASKMODAL)) << "OK only, task-modal";
  std::string log = program.Log();
  // The connection line is missing altogether, while the failure line is written.
  EXPECT_EQ(log.find(U8(u8"连接Excel配置文件")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"打开Excel自定义表失败！")), std::string::npos);
  EXPECT_EQ(LookUpAtlasFileHvac("101"), "");
}

TEST(ConfigWorkbook, SixSettingsRowsGiveSixEntriesAndTheMessageNamesThem) {
  ProgramFolder program(u8"/six/暖通空调.xls");
  OpenConfigWorkbookAdo();
  ReadConfigRowsByPosition();
  EXPECT_EQ(g_hvac->configRows.size(), 6u);
  // The count passed in is the one the message names: 6 gives 只能读取到6行.
  std::string message = Utf8(SettingsRowsMessage(6));
  EXPECT_EQ(message.rfind(U8(u8"请使用与软件版本相匹配的Excel配置文件。"), 0), 0u);
  EXPECT_NE(message.find(U8(u8"但软件只能读取到6行，")), std::string::npos);
  EXPECT_NE(message.find("\r\n"), std::string::npos);
}

TEST(CatalogHvac, BuiltInTablesWithoutTheResourceIndex) {
  ProgramFolder program(u8"/full/暖通空调.xls");
  LoadCatalogDatabaseHvac();
  EXPECT_EQ(g_state->atlasTable, "air");
  EXPECT_EQ(g_state->categoryTable, "air_cate");
  bool ok = false;
  // ok reports whether the query ran. The air table exists, but downsearch does not, because the
  // resource index is not loaded.
  QueryCatalog("select count(*) from air", &ok);
  EXPECT_TRUE(ok);
  QueryCatalog("select count(*) from downsearch", &ok);
  EXPECT_FALSE(ok);
  // The first drop of mycate fails quietly: the table is not there yet.
  DropUserCategoryTableHvac();
  // lastSql keeps the statement even when the statement failed.
  EXPECT_EQ(g_state->lastSql, "DROP TABLE mycate");
  EXPECT_EQ(program.Log().find("mycate"), std::string::npos) << "nothing is reported";
}

TEST(CatalogHvac, SystemTreeBindsAtlasesThroughTheWorkbook) {
  ProgramFolder program(u8"/full/暖通空调.xls");
  OpenConfigWorkbookAdo();
  // The workbook is opened before the catalog loads, because the system tree takes each atlas's
  // file from it.
  LoadCatalogAndTopCategories();
  ASSERT_GT(g_state->categoryRows.rows, 1);
  FillSystemTreeHvac();
  const Item* bound = AtlasItem("101");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->columns.at("bookcode"), U8(u8"[√]94K101-1"));
  EXPECT_EQ(bound->columns.at("bookfile"), U8(u8"\\图集\\101.pdf"));
  for (const char* id : {"102", "103"}) {  // empty folder, empty file name
    SCOPED_TRACE(id);
    const Item* unbound = AtlasItem(id);
    ASSERT_NE(unbound, nullptr);
    // An unbound atlas gets a code that starts with [×] and an empty bookfile, where a bound one
    // starts with [√].
    EXPECT_EQ(unbound->columns.at("bookcode").rfind(U8(u8"[×]"), 0), 0u);
    EXPECT_EQ(unbound->columns.at("bookfile"), "");
  }
}

TEST(CatalogHvac, UserTreeFollowsTheSheetsInSheetOrder) {
  ProgramFolder program(u8"/full/暖通空调.xls");
  OpenConfigWorkbookAdo();
  // The order is workbook, catalog, user tree, then the drop of the user category table; the query
  // at the end confirms that the table is gone.
  LoadCatalogDatabaseHvac();
  FillUserTreeHvac();
  DropUserCategoryTableHvac();

  int top = CategoryItem(U8(u8"通风"));
  ASSERT_GT(top, 0);
  // Sheet order, and the row without a code left out.
  EXPECT_EQ(AtlasCodesUnder(top), (std::vector<std::string>{U8(u8"[√]Z-2"), U8(u8"[×]A-1")}));
  // 风机 and 轴流 are the lower levels of the sheet 通风_风机_轴流, one category item for each part of the
  // sheet name.
  int fan = CategoryItem(U8(u8"风机"));
  EXPECT_EQ(AtlasCodesUnder(fan), std::vector<std::string>{U8(u8"[√]F-1")});
  int axial = CategoryItem(U8(u8"轴流"));
  EXPECT_EQ(AtlasCodesUnder(axial).size(), 2u);
  // Only 空调_冷源_机组 exists: 冷源 has no sheet of its own.
  EXPECT_TRUE(AtlasCodesUnder(CategoryItem(U8(u8"冷源"))).empty());
  EXPECT_EQ(AtlasCodesUnder(CategoryItem(U8(u8"机组"))), std::vector<std::string>{U8(u8"[√]J-1")});

  std::string log = program.Log();
  for (const char8_t* line : {u8"取得用户自定义顶级分类：通风", u8"取得用户自定义顶级分类：空调", u8"风机 分类有1条记录。",
                              u8"轴流 分类有2条记录。", u8"冷源 分类有-2条记录。", u8"机组 分类有1条记录。",
                              u8"成功读取用户自定义分类：通风_风机_轴流", u8"用户自定义目录加载完毕！"}) {
    SCOPED_TRACE(U8(line));
    EXPECT_NE(log.find(U8(line)), std::string::npos);
  }
  // Asked directly for Sheet1, the count is -2, the same value that the log shows for 冷源.
  EXPECT_EQ(QueryUserSheetAtlasesHvac("Sheet1"), -2);
  // mycate is gone again.
  bool ok = true;
  QueryCatalog("select * from mycate", &ok);
  EXPECT_FALSE(ok);
}

TEST(MarkerCutters, BackwardSearchesCoverOneByteLess) {
  // A backward search ignores the last byte. With start -1, "a=b=" finds the = at index 1 and
  // gives "a", while "a=b=c" finds the one at index 3 and gives "a=b".
  struct Case {
    bool after;
    const char* text;
    const char* marker;
    int start;
    const char* want;
  } cases[] = {
      {true, "a=b=", "=", 0, "b="}, {true, "a=b", "=", 0, "b"},   {true, "=", "=", 0, ""},
      {true, "a=b=c", "=", -3, "c"}, {false, "a=b=", "=", -1, "a"}, {false, "a=b=c", "=", 0, "a"},
      {false, "a=b=c", "=", -1, "a=b"}, {true, "aXbxc", "x", 0, "c"}, {true, "aXbxc", "x", 2, "bxc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.start));
    // Only the case with start 2 passes true as the fourth argument. Its result begins right after
    // the upper-case X, while the case with start 0 skips the X and gives "c".
    GbkText got = c.after ? TextAfterMarkerHvac(c.text, c.marker, c.start, c.start == 2)
                          : TextBeforeMarkerHvac(c.text, c.marker, c.start);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
