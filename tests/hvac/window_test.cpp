// The HVAC/power program's main window built whole against a fixture program
// folder, with a recording viewer control in place of the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/program_state.h"
#include "hvac/hvac_state.h"
#include "hvac/small_variants.h"
#include "hvac/start_hvac.h"
#include "maker_data.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "platform/xcgui/xcgui_testing.h"
#include "hvac_window.h"
#include "test_support.h"
#include "ui_recorder.h"

namespace fs = std::filesystem;

namespace {

using namespace hvac_test;

// Allocated in SetUpTestSuite and deleted last in TearDownTestSuite, once the program folder no
// longer points into it.
testing_support::TempFolder* g_folder = nullptr;
testing_support::UiRecorder g_ui;
// References into the recorder's lists, so the tests read what it caught without going through
// g_ui.
auto& g_boxes = g_ui.boxes;
auto& g_opened = g_ui.opened;

// Looks an element up by id in the main window, so it is only usable between StartHvacWindow in
// SetUpTestSuite and the close in TearDownTestSuite.
HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

std::string ElementText(int id) {
  // The buffer is zero-filled so shorter text stays terminated. The text then goes from UTF-16 to
  // GBK and on to the UTF-8 that the expectations are written in.
  WCHAR buffer[1024] = {};
  XCT_GetText(Element(id), buffer, 1024);
  return Utf8(win32::Utf16ToGbk(buffer));
}

std::string ItemText(int item, const char* column) {
  // A null pointer means the adapter has no text for that item and column. It reads as an empty
  // string, and the atlas scan below uses this to pass over item numbers that carry no bookid.
  const WCHAR* t = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, item, WideText(AnsiToUtf16(column)));
  return t ? Utf8(win32::Utf16ToGbk(t)) : std::string();
}

std::string Log() {
  // log.txt in the program folder is GBK and is converted here so it can be searched for UTF-8
  // text.
  return win32::GbkToUtf8(testing_support::ReadFile(g_folder->path() + "/log.txt"));
}

class HvacWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new testing_support::TempFolder();
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    UseProgramFolder(g_folder->path(), "full");
    // The recorder goes in before StartHvacWindow, so any message box or open during start-up is
    // caught; the first test expects there to be none.
    g_ui.Install();
    // Kept in a static so that every test can assert on it, because a failed start does not stop
    // SetUpTestSuite itself.
    shown = StartHvacWindow();
  }
  static void TearDownTestSuite() {
    // Teardown runs in reverse order: the window first, then the recorder, then the program folder
    // reset, and the temp folder is deleted last.
    XWnd_CloseWindow(g_state->mainWindow);
    g_ui.Uninstall();
    win32::SetProgramFolderForTesting("");
    delete g_folder;
  }
  static bool shown;
};
bool HvacWindowTest::shown = false;

TEST_F(HvacWindowTest, BuildsTheWindowFromTheSettingsRowsByPosition) {
  ASSERT_TRUE(shown);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(g_opened.empty());
  EXPECT_EQ(Utf8(g_state->editionLabel), U8(u8"暖通空调"));
  // Positions 1 and 6 (the first row carries id 2).
  EXPECT_EQ(ElementText(17), U8(u8"示例开发者 2026.12"));
  EXPECT_NE(Utf8(g_state->aboutText).find(U8(u8"开发人员：Quillet 暖通空调")), std::string::npos);
  EXPECT_EQ(ElementText(13), U8(u8"主页选项卡包含了用户最常使用的功能，更多其它功能请切换到其它选项卡使用。"));
  std::string log = Log();
  EXPECT_NE(log.find(U8(u8"启动时是否展开左侧目录：是")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"系统自带目录加载完毕！")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"取得用户自定义顶级分类：通风")), std::string::npos);
}

TEST_F(HvacWindowTest, TheTreeHoldsSystemAndUserAtlases) {
  std::map<std::string, std::string> codes;  // bookid -> bookcode
  // Scans item numbers 1 to 4999. For each bookid only the first item's code is kept, so a later
  // item with the same bookid cannot overwrite it.
  for (int item = 1; item < 5000; ++item) {
    std::string id = ItemText(item, "bookid");
    if (!id.empty() && !codes.count(id)) codes[id] = ItemText(item, "bookcode");
  }
  EXPECT_EQ(codes["101"], U8(u8"[√]94K101-1"));
  EXPECT_EQ(codes["102"].rfind(U8(u8"[×]"), 0), 0u);
  EXPECT_EQ(codes["921"], U8(u8"[√]Z-1"));
  EXPECT_EQ(codes.count("902"), 0u);  // the user row without a code
}

TEST_F(HvacWindowTest, SevenTabsSwitchTheirPanels) {
  EXPECT_TRUE(XCT_IsVisible(Element(54)));
  EXPECT_FALSE(XCT_IsVisible(Element(166))) << "no eighth tab";
  for (int button : kHvacTabButtons) EXPECT_TRUE(XCT_IsVisible(Element(button))) << button;
  // After a click on 49, only panel 56 of the seven may be visible.
  ASSERT_TRUE(XCT_Click(Element(49)));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(kHvacTabPanels[i]);
    EXPECT_EQ(XCT_IsVisible(Element(kHvacTabPanels[i])) != 0, kHvacTabPanels[i] == 56);
  }
  // An element that is no tab button hides all seven.
  SelectTabHvac(Element(13));
  for (int panel : kHvacTabPanels) EXPECT_FALSE(XCT_IsVisible(Element(panel)));
  // A click on 47 brings back panel 54, the one visible when the window first opened.
  XCT_Click(Element(47));
  EXPECT_TRUE(XCT_IsVisible(Element(54)));
}

}  // namespace
