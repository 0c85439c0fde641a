// The contact buttons 130 and 131 with a real pointer: the main window runs
// on an X server of its own (Xvfb), xdotool moves the pointer and clicks.
// Resting on a button pops its QR code menu; a click on the button still
// does what the button does; the menu's item works too; leaving closes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/program_state.h"
#include "editions/arch_start.h"
#include "core/ui_helpers.h"
#include "mainwindow/main_window.h"
#include "mainwindow/tab_strip.h"
#include "maker_data.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "pointer_support.h"
#include "recording_viewer.h"
#include "test_support.h"
#include "x_server.h"
#include "ui_recorder.h"
#include "clipboard_support.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace window_test;
using testing_support::ClipboardText;

testing_support::XServer* g_x = nullptr;
testing_support::TempFolder* g_folder = nullptr;
testing_support::UiRecorder g_ui;

void Pump(int milliseconds) { PumpEvents(milliseconds); }

struct Point {
  int x, y;
};

void Xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// The screen point at the middle of an element (or that far below its
// bottom edge).
Point Middle(int id, int below = 0) {
  int x = 0, y = 0, w = 0, h = 0;
  ElementScreenRect(Element(id), x, y, w, h);
  return below ? Point{x + w / 2, y + h + below} : Point{x + w / 2, y + h / 2};
}

void MoveTo(Point p) { Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)); }

class PointerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_x = new testing_support::XServer();
    if (g_x->display().empty()) return;
    setenv("DISPLAY", g_x->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    g_folder = new testing_support::TempFolder();
    MakeProgramFolder(g_folder->path(), false);
    if (HasFatalFailure()) return;
    StartMainWindow(g_folder->path(), g_ui);
    // The contact buttons sit on the help tab's panel.
    XCT_Click(Element(52));
    Pump(500);
  }
  static void TearDownTestSuite() {
    if (g_x->display().empty()) {
      delete g_x;
      return;
    }
    CloseMainWindow(g_ui);
    delete g_folder;
    delete g_x;
  }
  void SetUp() override {
    if (g_x->display().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    g_ui.Clear();
    MoveTo(Point{5, 5});  // away from everything: any menu closes
    Pump(400);
    ASSERT_EQ(XCT_OpenMenu(), 0u);
  }
};

TEST_F(PointerTest, RestingPopsTheCodeMenuAndAClickStillWorks) {
  const struct {
    int button;
    std::string restStatus;  // "" : resting leaves the status line alone
    GbkText clickStatus, clipboard;
    bool opensChat;
  } cases[] = {
      {130, U8(u8"可扫描二维码添加QQ好友，点击QQ图标可复制QQ号。"), "QQ号码已复制到剪贴板。", QUILLET_MAKER_QQ, true},
      {131, "", GbkText(QUILLET_MAKER_WECHAT_NAME) + " 微信号：" + QUILLET_MAKER_WECHAT + "，已复制到剪贴板中。",
       QUILLET_MAKER_WECHAT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    g_ui.Clear();
    SetStatusText("—");
    MoveTo(Middle(c.button));
    Pump(800);
    EXPECT_NE(XCT_OpenMenu(), 0u) << "resting on the button pops its code menu";
    EXPECT_EQ(Utf8(Status()), c.restStatus.empty() ? Utf8("—") : c.restStatus);
    Xdotool("click 1");
    Pump(500);
    EXPECT_EQ(Utf8(Status()), Utf8(c.clickStatus)) << "the click reached the button";
    EXPECT_EQ(ClipboardText(), c.clipboard);
    EXPECT_EQ(g_ui.opened.size(), c.opensChat ? 1u : 0u);
    EXPECT_EQ(XCT_OpenMenu(), 0u) << "the click closed the menu";
    Pump(600);
    EXPECT_EQ(XCT_OpenMenu(), 0u) << "no new menu over the click";
  }
}

TEST_F(PointerTest, TheMenuItemWorksAndLeavingClosesTheMenu) {
  MoveTo(Middle(130));
  Pump(800);
  ASSERT_NE(XCT_OpenMenu(), 0u);
  // Down into the menu (just under the button) and click its item.
  MoveTo(Middle(130, 2));
  Pump(200);
  MoveTo(Middle(130, 60));
  Pump(300);
  ASSERT_NE(XCT_OpenMenu(), 0u) << "the way from the button into the menu keeps it open";
  Xdotool("click 1");
  Pump(400);
  EXPECT_EQ(Utf8(Status()), Utf8("QQ号码已复制到剪贴板。"));
  EXPECT_EQ(g_ui.opened.size(), 1u);
  EXPECT_EQ(XCT_OpenMenu(), 0u);

  // Resting again, then leaving button and menu: the menu closes by itself.
  MoveTo(Middle(131));
  Pump(800);
  ASSERT_NE(XCT_OpenMenu(), 0u);
  MoveTo(Middle(13));
  Pump(500);
  EXPECT_EQ(XCT_OpenMenu(), 0u);
  // Passing over a button without resting pops nothing (both moves reach the
  // program before it looks at its events again).
  const Point over = Middle(130), beyond = Middle(13);
  Xdotool("mousemove " + std::to_string(over.x) + " " + std::to_string(over.y) + " sleep 0.05 mousemove " +
          std::to_string(beyond.x) + " " + std::to_string(beyond.y));
  Pump(600);
  EXPECT_EQ(XCT_OpenMenu(), 0u);
}

}  // namespace
