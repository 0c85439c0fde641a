// Binding an atlas through the atlas path dialog in the HVAC/power program:
// the dialog opened from the user tree, every item of the atlas in both trees
// bound and marked at once, and a second start of the program (a child
// process of this test), which reads the workbook through ADO, finding the
// binding in both trees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/program_state.h"
#include "catalog_items.h"
#include "core/ui_helpers.h"
#include "hvac_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "test_support.h"
#include "ui_recorder.h"
#include "program_process.h"


namespace fs = std::filesystem;

namespace {

using namespace hvac_test;

testing_support::TempFolder* g_temp = nullptr;
std::string g_dir;  // the program folder (UTF-8)
testing_support::UiRecorder g_ui;
bool g_shown = false;

std::function<void(HWINDOW)> g_inDialog;
void RunInDialog(uint32_t dialog, void*) {
  auto fn = std::move(g_inDialog);
  fn(dialog);
  if (XCT_IsVisible(dialog)) XWnd_CloseWindow(dialog);
}

bool IsSecondStart() { return std::getenv("QUILLET_RESTART_FOLDER") != nullptr; }

// Atlas, the id typed over the one shown, the file (in 图集 of the program
// folder), the number of the atlas's items in both trees. Each is bound from
// its last item, which is in the user tree.
const struct {
  const char* what;
  GbkText id, typedId;
  const char* file;
  size_t items;
} kCases[] = {
    {"in Sheet1 and two user sheets, typed with a leading zero", "102", "0102", "102.pdf", 3},
    {"in a user sheet only", "905", "", "905.pdf", 1},
};

class HvacBindingTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    if (const char* again = std::getenv("QUILLET_RESTART_FOLDER")) {
      g_dir = again;
      setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
      win32::SetProgramFolderForTesting(win32::WindowsPath(g_dir));
    } else {
      g_temp = new testing_support::TempFolder();
      g_dir = g_temp->path();
      UseProgramFolder(g_dir, "binding");
      fs::create_directories(g_dir + U8(u8"/图集"));
      for (const auto& c : kCases) std::ofstream(g_dir + U8(u8"/图集/") + c.file) << "%PDF-1.4\n%%EOF\n";
    }
    g_ui.Install();
    g_shown = StartHvacWindow();
  }
  static void TearDownTestSuite() {
    XWnd_CloseWindow(g_state->mainWindow);
    g_ui.Uninstall();
    win32::SetProgramFolderForTesting("");
    delete g_temp;
  }
};

TEST_F(HvacBindingTest, SecondStartReadsTheBindingsInBothTrees) {
  if (!IsSecondStart()) GTEST_SKIP() << "run by BindingsFromTheUserTreeReachEveryItemAndTheNextStart";
  ASSERT_TRUE(g_shown);
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> items = ItemsOf(c.id);
    EXPECT_EQ(items.size(), c.items);
    ExpectItemsBound(items, folder + "\\" + c.file);
  }
}

TEST_F(HvacBindingTest, BindingsFromTheUserTreeReachEveryItemAndTheNextStart) {
  if (IsSecondStart()) GTEST_SKIP();
  ASSERT_TRUE(g_shown);
  const GbkText folder = win32::WindowsPath(g_dir) + "\\图集";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const GbkText bound = folder + "\\" + c.file;
    const std::vector<int> items = ItemsOf(c.id);
    ASSERT_EQ(items.size(), c.items);
    for (int item : items) ASSERT_EQ(ItemText(item, "bookcode").substr(0, 4), "[×]") << item;
    g_ui.Clear();
    ASSERT_TRUE(XCT_TreeRightClick(g_state->catalogTree, items.back()));
    bool open = true;
    GbkText shownId;
    g_inDialog = [&](HWINDOW dialog) {
      shownId = [&] {
        WCHAR buffer[256] = {};
        XCT_GetText(XC_GetObjectByID(dialog, 33), buffer, 256);
        return win32::Utf16ToGbk(buffer);
      }();
      if (!c.typedId.empty()) SetEditText(XC_GetObjectByID(dialog, 33), c.typedId);
      SetEditText(XC_GetObjectByID(dialog, 34), bound);
      XCT_Click(XC_GetObjectByID(dialog, 36));
      open = XCT_IsVisible(dialog) != FALSE;
    };
    XCT_RunInNextModal(RunInDialog, nullptr);
    ASSERT_TRUE(XCT_ChooseMenuItem(XCT_OpenMenu(), 201));
    EXPECT_EQ(shownId, c.id);
    ASSERT_EQ(g_ui.boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_ui.boxes[0].text), U8(u8"添加成功！"));
    EXPECT_FALSE(open);
    ExpectItemsBound(items, bound);
    ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, items.back()));
    EXPECT_EQ(Utf8(g_state->currentAtlasFile), Utf8(bound));
  }

  // A second start of the program in this folder.
  EXPECT_TRUE(testing_support::RunTestAgain("HvacBindingTest.SecondStartReadsTheBindingsInBothTrees", "QUILLET_RESTART_FOLDER=" + g_dir))
      << "the second start did not see the bindings";
}

}  // namespace
