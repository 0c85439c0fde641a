// Binding an atlas through the atlas path dialog, end to end: the dialog
// opened from the tree's menu, the workbook saved, the tree item's mark and
// path changed at once, and a second start of the program (a child process
// of this test) seeing the binding. A read-only workbook or folder is
// refused with the reason and leaves everything as it was.
#include <gtest/gtest.h>
#include <spawn.h>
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

extern char** environ;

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

// Right-clicks the atlas, chooses "添加图集PDF文件路径" and saves the path;
// the id field shows the right-clicked atlas. Whether the dialog closed.
bool BindThroughTheMenu(const GbkText& id, const GbkText& path) {
  auto items = AtlasItems();
  EXPECT_TRUE(items.count(id)) << Utf8(id);
  EXPECT_TRUE(XCT_TreeRightClick(g_state->catalogTree, items[id]));
  bool open = true;
  GbkText shownId;
  g_inDialog = [&](HWINDOW dialog) {
    shownId = FieldText(dialog, 33);
    SetEditText(XC_GetObjectByID(dialog, 34), path);
    XCT_Click(XC_GetObjectByID(dialog, 36));
    open = XCT_IsVisible(dialog) != FALSE;
  };
  XCT_RunInNextModal(RunInDialog, nullptr);
  EXPECT_TRUE(XCT_ChooseMenuItem(XCT_OpenMenu(), 201));
  EXPECT_EQ(shownId, id);
  return !open;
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

// The second start: the bindings made by the first are in the tree.
TEST_F(BindingTest, SecondStartSeesTheBindings) {
  if (!IsSecondStart()) GTEST_SKIP() << "run by BindingsAreSavedShownAndKept";
  auto items = AtlasItems();
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  EXPECT_EQ(Utf8(ItemText(items["104"], "bookcode")).rfind(U8(u8"[√]"), 0), 0u);
  EXPECT_EQ(Utf8(ItemText(items["104"], "bookfile")), Utf8(folder + "\\新 图集.pdf"));
  EXPECT_EQ(Utf8(ItemText(items["103"], "bookfile")), Utf8(folder + "\\a.pdf"));
  EXPECT_EQ(Utf8(ItemText(items["101"], "bookfile")), Utf8("\\图集\\a.pdf")) << "other rows unchanged";
}

TEST_F(BindingTest, BindingsAreSavedShownAndKept) {
  if (IsSecondStart()) GTEST_SKIP();
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  auto items = AtlasItems();
  ASSERT_EQ(ItemText(items["104"], "bookcode").substr(0, 4), "[×]");
  const GbkText code104 = ItemText(items["104"], "bookcode").substr(4);
  const GbkText title104 = ItemText(items["104"], "bookname");
  const std::vector<std::string> before = DumpBook(g_dir + kBook);
  ASSERT_GT(before.size(), 100u) << "xlrd reads the fixture";
  const struct {
    GbkText id, path, bound;
  } cases[] = {
      {"104", folder + "\\新 图集.pdf", folder + "\\新 图集.pdf"},  // no Sheet1 row yet: one is added
      {"103", folder + "\\a.pdf", folder + "\\a.pdf"},            // its row's folder and file change
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.id));
    g_ui.Clear();
    ASSERT_TRUE(BindThroughTheMenu(c.id, c.path)) << "a saved binding closes the dialog";
    ASSERT_EQ(g_ui.boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_ui.boxes[0].text), Utf8("添加成功！"));
    // The tree shows it at once: mark, path, hint and opening.
    const int item = items[c.id];
    EXPECT_EQ(ItemText(item, "bookcode").substr(0, 4), "[√]");
    EXPECT_EQ(Utf8(ItemText(item, "bookfile")), Utf8(c.bound));
    ASSERT_TRUE(XCT_TreeSelect(g_state->catalogTree, item));
    EXPECT_EQ(Utf8(Status()), Utf8("双击打开，图集文件位于：" + c.bound));
    ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, item));
    ASSERT_FALSE(RecordingViewer_Calls()->empty());
    EXPECT_EQ(RecordingViewer_Calls()->back().dispId, 15);
    EXPECT_EQ(g_state->currentAtlasFile, c.bound);
  }
  EXPECT_EQ(ItemText(items["104"], "bookcode").substr(4), code104) << "the code stays";
  // The catalog's sheet1 table holds them as the next start will read them.
  QueryTable t = QueryCatalog("select code, 图集所在文件夹, 文件名 from sheet1 where id=104");
  ASSERT_EQ(t.rows, 2);
  EXPECT_EQ(t.At(2, 1), code104);
  EXPECT_EQ(Utf8(t.At(2, 2)), Utf8(folder));
  EXPECT_EQ(Utf8(t.At(2, 3)), Utf8("新 图集.pdf"));

  // Read by an independent reader: Sheet1 has the two bindings (row 3 is
  // atlas 103, row 5 the new one), every other cell of every sheet is as it
  // was.
  std::vector<std::string> expected;
  const std::string folder8 = Utf8(folder);
  const std::vector<std::string> newRow = {
      DumpLine("Sheet1", 5, 0, 2, "104.0"), DumpLine("Sheet1", 5, 1, 1, PyRepr(Utf8(code104))),
      DumpLine("Sheet1", 5, 2, 1, PyRepr(Utf8(title104))), DumpLine("Sheet1", 5, 3, 1, PyRepr(folder8)),
      DumpLine("Sheet1", 5, 4, 1, PyRepr(U8(u8"新 图集.pdf")))};
  bool inSheet1 = false;
  for (const std::string& line : before) {
    if (inSheet1 && line.rfind("Sheet1\t", 0) != 0) {  // the end of Sheet1's cells
      expected.insert(expected.end(), newRow.begin(), newRow.end());
      inSheet1 = false;
    }
    if (line == "sheet\tSheet1\t5\t5\t0") {
      expected.push_back("sheet\tSheet1\t6\t5\t0");
      inSheet1 = true;
    } else if (line.rfind(DumpLine("Sheet1", 3, 3, 1, ""), 0) == 0) {
      expected.push_back(DumpLine("Sheet1", 3, 3, 1, PyRepr(folder8)));
    } else if (line.rfind(DumpLine("Sheet1", 3, 4, 1, ""), 0) == 0) {
      expected.push_back(DumpLine("Sheet1", 3, 4, 1, PyRepr("a.pdf")));
    } else {
      expected.push_back(line);
    }
  }
  const std::vector<std::string> after = DumpBook(g_dir + kBook);
  EXPECT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size() && i < expected.size(); ++i) {
    if (after[i] == expected[i]) continue;
    ADD_FAILURE() << "first difference, line " << i << ":\n  read:     " << after[i] << "\n  expected: " << expected[i];
    break;
  }

  // A second start of the program in this folder.
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=BindingTest.SecondStartSeesTheBindings";
  std::string folderVar = "QUILLET_RESTART_FOLDER=" + g_dir;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(folderVar.data());
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second start did not see the bindings";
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
