// Binding an atlas through the atlas path dialog, end to end: the dialog
// opened from either tree's menu, the workbook saved (Sheet1 and the user
// sheets' rows of the atlas), every item of the atlas in both trees marked
// and bound at once, and a second start of the program (a child process of
// this test) seeing the binding everywhere. A read-only workbook or folder is
// refused with the reason and leaves everything as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <cstdio>

#include "catalog/atlas_binding.h"
#include "catalog/catalog_database.h"
#include "catalog/excel_book.h"
#include "core/program_state.h"
#include "editions/arch_start.h"
#include "core/ui_helpers.h"
#include "mainwindow/main_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "recording_viewer.h"
#include "test_support.h"
#include "ui_recorder.h"
#include "window_fixture.h"
#include "program_process.h"


namespace fs = std::filesystem;

namespace {

testing_support::TempFolder* g_temp = nullptr;
std::string g_dir;  // the program folder (UTF-8)
testing_support::UiRecorder g_ui;

using namespace window_test;

GbkText FieldText(HWINDOW dialog, int id) {
  WCHAR buffer[1024] = {};
  XCT_GetText(XC_GetObjectByID(dialog, id), buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}

const std::string kBook = U8(u8"/建筑.xls");

// Every cell of the workbook as xlrd reads it (dump_book.py), one line each.
std::vector<std::string> DumpBook(const std::string& path) {
  std::vector<std::string> lines;
  FILE* p = popen(("/usr/bin/python3 " DUMP_BOOK " '" + path + "'").c_str(), "r");
  if (!p) return lines;
  std::string line;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  pclose(p);
  return lines;
}

// A text as Python's repr writes it (the dump's value column).
std::string PyRepr(const std::string& utf8) {
  std::string out = "'";
  for (char c : utf8) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string DumpLine(const std::string& sheet, int row, int col, int type, const std::string& value) {
  return sheet + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" + std::to_string(type) + "\t" + value;
}

// Runs fn inside the next modal dialog, closing it afterwards if still open.
std::function<void(HWINDOW)> g_inDialog;
void RunInDialog(uint32_t dialog, void*) {
  auto fn = std::move(g_inDialog);
  fn(dialog);
  if (XCT_IsVisible(dialog)) XWnd_CloseWindow(dialog);
}

// Right-clicks the item, chooses "添加图集PDF文件路径", types the id when one
// is given (the field shows the right-clicked atlas) and saves the path.
// Whether the dialog closed.
bool BindThroughTheMenu(int item, const GbkText& path, const GbkText& typedId = "") {
  EXPECT_TRUE(XCT_TreeRightClick(g_state->catalogTree, item));
  bool open = true;
  GbkText shownId;
  g_inDialog = [&](HWINDOW dialog) {
    shownId = FieldText(dialog, 33);
    if (!typedId.empty()) SetEditText(XC_GetObjectByID(dialog, 33), typedId);
    SetEditText(XC_GetObjectByID(dialog, 34), path);
    XCT_Click(XC_GetObjectByID(dialog, 36));
    open = XCT_IsVisible(dialog) != FALSE;
  };
  XCT_RunInNextModal(RunInDialog, nullptr);
  EXPECT_TRUE(XCT_ChooseMenuItem(XCT_OpenMenu(), 201));
  EXPECT_EQ(shownId, ItemText(item, "bookid"));
  return !open;
}

bool BindThroughTheMenu(const GbkText& id, const GbkText& path) {
  auto items = AtlasItems();
  EXPECT_TRUE(items.count(id)) << Utf8(id);
  return BindThroughTheMenu(items[id], path);
}

// A dump line's cell ("sheet\trow\tcol") or sheet ("sheet\tname") and the
// line.
std::map<std::string, std::string> DumpByCell(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> cells;
  for (const std::string& line : lines) {
    size_t end = line.find('\t');
    for (int k = 0; k < 2 && end != std::string::npos; ++k) end = line.find('\t', end + 1);
    cells[line.rfind("sheet\t", 0) == 0 ? line.substr(0, line.find('\t', 6)) : line.substr(0, end)] = line;
  }
  return cells;
}

class BindingTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A second start runs in the folder of the first one.
    if (const char* again = std::getenv("QUILLET_RESTART_FOLDER")) {
      g_dir = again;
    } else {
      g_temp = new testing_support::TempFolder();
      g_dir = g_temp->path();
      MakeProgramFolder(g_dir, true);
      if (HasFatalFailure()) return;
      fs::copy(g_dir + U8(u8"/图集/a.pdf"), g_dir + U8(u8"/图集/新 图集.pdf"));
      fs::copy(g_dir + U8(u8"/图集/a.pdf"), g_dir + U8(u8"/图集/c.pdf"));
    }
    StartMainWindow(g_dir, g_ui);
  }
  static void TearDownTestSuite() {
    CloseMainWindow(g_ui);
    delete g_temp;
  }
  void SetUp() override {
    g_ui.Clear();
    RecordingViewer_Clear();
  }
  static bool IsSecondStart() { return std::getenv("QUILLET_RESTART_FOLDER") != nullptr; }
};

// The bindings the first start makes: atlas, the item right-clicked (the
// last of the atlas is in the user tree), the id typed over the one shown,
// the file, the atlas's items in both trees.
struct BindCase {
  const char* what;
  GbkText id;
  bool fromUserTree;
  GbkText typedId;
  const char* file;
  size_t items;
};
const BindCase kBindCases[] = {
    {"no Sheet1 row: one is added", "104", true, "", "新 图集.pdf", 3},
    {"its Sheet1 row changes", "103", false, "", "a.pdf", 2},
    {"typed with leading zeros", "102", false, "00102", "c.pdf", 1},
    {"known to a user sheet only", "901", true, "", "新 图集.pdf", 1},
};

// The second start: the bindings made by the first are in both trees.
TEST_F(BindingTest, SecondStartSeesTheBindings) {
  if (!IsSecondStart()) GTEST_SKIP() << "run by BindingsAreSavedShownAndKept";
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  for (const BindCase& c : kBindCases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> items = ItemsOf(c.id);
    EXPECT_EQ(items.size(), c.items);
    ExpectItemsBound(items, folder + "\\" + c.file);
  }
  EXPECT_EQ(Utf8(ItemText(AtlasItems()["101"], "bookfile")), Utf8("\\图集\\a.pdf")) << "other rows unchanged";
}

TEST_F(BindingTest, BindingsAreSavedShownAndKept) {
  if (IsSecondStart()) GTEST_SKIP();
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  ASSERT_EQ(ItemText(AtlasItems()["104"], "bookcode").substr(0, 4), "[×]");
  const GbkText code104 = ItemText(AtlasItems()["104"], "bookcode").substr(4);
  const GbkText title104 = ItemText(AtlasItems()["104"], "bookname");
  const std::vector<std::string> before = DumpBook(g_dir + kBook);
  ASSERT_GT(before.size(), 100u) << "xlrd reads the fixture";
  for (const BindCase& c : kBindCases) {
    SCOPED_TRACE(c.what);
    const GbkText bound = folder + "\\" + c.file;
    const std::vector<int> items = ItemsOf(c.id);
    ASSERT_EQ(items.size(), c.items);
    const int clicked = c.fromUserTree ? items.back() : items.front();
    g_ui.Clear();
    ASSERT_TRUE(BindThroughTheMenu(clicked, bound, c.typedId)) << "a saved binding closes the dialog";
    ASSERT_EQ(g_ui.boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_ui.boxes[0].text), Utf8("添加成功！"));
    // Every item of the atlas shows it at once: mark and path; the clicked
    // one gives the hint and opens.
    ExpectItemsBound(items, bound);
    ASSERT_TRUE(XCT_TreeSelect(g_state->catalogTree, clicked));
    EXPECT_EQ(Utf8(Status()), Utf8("双击打开，图集文件位于：" + bound));
    ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, clicked));
    ASSERT_FALSE(RecordingViewer_Calls()->empty());
    EXPECT_EQ(RecordingViewer_Calls()->back().dispId, 15);
    EXPECT_EQ(g_state->currentAtlasFile, bound);
  }
  EXPECT_EQ(ItemText(AtlasItems()["104"], "bookcode").substr(4), code104) << "the code stays";
  // The catalog's tables hold them as the next start will read them.
  QueryTable t = QueryCatalog("select code, 图集所在文件夹, 文件名 from sheet1 where id=104");
  ASSERT_EQ(t.rows, 2);
  EXPECT_EQ(t.At(2, 1), code104);
  EXPECT_EQ(Utf8(t.At(2, 2)), Utf8(folder));
  EXPECT_EQ(Utf8(t.At(2, 3)), Utf8("新 图集.pdf"));
  EXPECT_EQ(QueryCatalog("select id from sheet1 where code=''").rows, 1) << "no row without a code";
  t = QueryCatalog("select 文件名 from `常用_自编` where id=104");
  ASSERT_EQ(t.rows, 2);
  EXPECT_EQ(Utf8(t.At(2, 1)), Utf8("新 图集.pdf"));

  // Read by an independent reader: Sheet1 has the bindings (rows 2 and 3
  // changed, rows 5 and 6 added), the user sheets' rows of the atlases have
  // them too, every other cell of every sheet is as it was.
  const std::string folder8 = Utf8(folder);
  std::map<std::string, std::string> expected = DumpByCell(before);
  auto expect = [&](const std::string& sheet, int row, int col, int type, const std::string& value) {
    expected[sheet + "\t" + std::to_string(row) + "\t" + std::to_string(col)] = DumpLine(sheet, row, col, type, value);
  };
  auto expectBinding = [&](const std::string& sheet, int row, const std::string& file) {
    expect(sheet, row, 3, 1, PyRepr(folder8));
    expect(sheet, row, 4, 1, PyRepr(file));
  };
  expected["sheet\tSheet1"] = "sheet\tSheet1\t7\t5\t0";
  expectBinding("Sheet1", 2, "c.pdf");
  expectBinding("Sheet1", 3, "a.pdf");
  expect("Sheet1", 5, 0, 2, "104.0");
  expect("Sheet1", 5, 1, 1, PyRepr(Utf8(code104)));
  expect("Sheet1", 5, 2, 1, PyRepr(Utf8(title104)));
  expectBinding("Sheet1", 5, U8(u8"新 图集.pdf"));
  expect("Sheet1", 6, 0, 2, "901.0");
  expect("Sheet1", 6, 1, 1, PyRepr("U-1"));
  expect("Sheet1", 6, 2, 1, PyRepr(U8(u8"自编图集")));
  expectBinding("Sheet1", 6, U8(u8"新 图集.pdf"));
  expectBinding(U8(u8"常用"), 1, U8(u8"新 图集.pdf"));
  expectBinding(U8(u8"常用"), 2, "a.pdf");
  expectBinding(U8(u8"常用_自编"), 1, U8(u8"新 图集.pdf"));
  expectBinding(U8(u8"常用_自编"), 2, U8(u8"新 图集.pdf"));
  const std::map<std::string, std::string> after = DumpByCell(DumpBook(g_dir + kBook));
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [cell, line] : expected) {
    auto it = after.find(cell);
    if (it != after.end() && it->second == line) continue;
    ADD_FAILURE() << "first difference:\n  read:     " << (it == after.end() ? "(none)" : it->second)
                  << "\n  expected: " << line;
    break;
  }

  // A second start of the program in this folder.
  EXPECT_TRUE(testing_support::RunTestAgain("BindingTest.SecondStartSeesTheBindings", "QUILLET_RESTART_FOLDER=" + g_dir))
      << "the second start did not see the bindings";
}

TEST_F(BindingTest, AReadOnlyWorkbookOrFolderChangesNothing) {
  if (IsSecondStart()) GTEST_SKIP();
  const GbkText pdf = win32::WindowsPath(g_dir) + "\\图集\\a.pdf";
  const fs::path book = g_dir + kBook;
  const struct {
    fs::path target;
    const char* reason;
  } cases[] = {
      {book, "添加失败！\r\nExcel配置文件是只读的："},
      {g_dir, "添加失败！\r\nExcel配置文件所在的文件夹不能写入："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    g_ui.Clear();
    auto items = AtlasItems();
    const GbkText markBefore = ItemText(items["105"], "bookcode"), fileBefore = ItemText(items["105"], "bookfile");
    const std::string bytesBefore = testing_support::ReadFile(book);
    const auto mode = fs::status(c.target).permissions();
    fs::permissions(c.target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const bool closed = BindThroughTheMenu("105", pdf);
    fs::permissions(c.target, mode);
    EXPECT_FALSE(closed) << "the dialog stays open with the input";
    ASSERT_EQ(g_ui.boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_ui.boxes[0].text).rfind(Utf8(c.reason), 0), 0u) << Utf8(g_ui.boxes[0].text);
    EXPECT_EQ(Utf8(g_ui.boxes[0].caption), Utf8("出错："));
    EXPECT_EQ(testing_support::ReadFile(book), bytesBefore);
    EXPECT_EQ(ItemText(items["105"], "bookcode"), markBefore);
    EXPECT_EQ(ItemText(items["105"], "bookfile"), fileBefore);
    EXPECT_EQ(QueryCatalog("select path from Filepath where id=105").rows, 1) << "no Filepath row either";
  }
}

// Paths are split where the binding rule joins them again.
TEST(AtlasPathSplit, FolderAndFileJoinBackToThePath) {
  const GbkText here = win32::CurrentDirectory();
  const struct {
    GbkText path, folder, file;
  } cases[] = {
      {"\\home\\u\\图集\\a.pdf", "\\home\\u\\图集", "a.pdf"},
      {"/home/u/图集/a.pdf", "\\home\\u\\图集", "a.pdf"},  // "/" names the same file
      {"\\x\\擻\\b.pdf", "\\x\\擻", "b.pdf"},            // 擻 ends in byte 0x5C: no separator
      {"\\x\\擻.pdf", "\\x", "擻.pdf"},
      {"\\x\\folder\\", "\\x", "folder"},                 // a folder with its trailing separator
      {"\\a.pdf", "", "a.pdf"},                               // joined: "\\a.pdf" again
      {"a.pdf", here, "a.pdf"},                                 // a bare name: the current directory
  };
  for (const auto& c : cases) {
    const AtlasBinding b = SplitAtlasPath(c.path);
    EXPECT_EQ(Utf8(b.folder), Utf8(c.folder)) << Utf8(c.path);
    EXPECT_EQ(Utf8(b.fileName), Utf8(c.file)) << Utf8(c.path);
  }
}

}  // namespace
