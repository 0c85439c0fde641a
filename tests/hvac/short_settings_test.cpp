// A settings sheet of fewer than seven rows ends the HVAC/power program
// before its window is shown: the message box, the clipboard, the forum.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/program_state.h"
#include "hvac/hvac_state.h"
#include "hvac/start_hvac.h"
#include "maker_data.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "platform/xcgui/xcgui_testing.h"
#include "clipboard_support.h"
#include "hvac_window.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace hvac_test;
using testing_support::ClipboardText;

TEST(SevenRowCheck, SixRowsEndTheProgramWithCodeZeroAfterTheMessage) {
  testing_support::TempFolder folder;
  // The "six" fixture's settings sheet has six rows, one short of the seven the check needs.
  UseProgramFolder(folder.path(), "six");
  std::vector<win32::MessageBoxRecord> boxes;
  std::vector<std::string> opened;
  std::vector<int> exits;
  GbkText clipboardAtBox = "unread";
  // Records every box and reads the clipboard while the box is up, so the test can tell whether
  // the clipboard was written before or after the box closed.
  win32::SetMessageBoxAnswerForTesting([&](const win32::MessageBoxRecord& r) {
    boxes.push_back(r);
    clipboardAtBox = ClipboardText();
    return IDOK;
  });
  // Records the URL instead of opening a browser, and reports success.
  win32::SetShellOpenForTesting([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // Records the exit code instead of ending the test process, so StartHvacWindow returns and the
  // checks below can run.
  SetProcessExitForTesting([&](int code) { exits.push_back(code); });

  EXPECT_FALSE(StartHvacWindow());

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Utf8(boxes[0].caption), U8(u8"软件版本信息读取错误！"));
  // 48 is the Win32 exclamation icon; owner 0 means the box has no parent window, since the main
  // window is never shown.
  EXPECT_EQ(boxes[0].type, 48u);
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(Utf8(boxes[0].text), Utf8(SettingsRowsMessage(6)));
  EXPECT_NE(Utf8(boxes[0].text).find(U8(u8"但软件只能读取到6行")), std::string::npos);
  // The clipboard is written after the box is closed, with the first sentence only.
  EXPECT_NE(Utf8(clipboardAtBox), U8(u8"请使用与软件版本相匹配的Excel配置文件。"));
  EXPECT_EQ(Utf8(ClipboardText()), U8(u8"请使用与软件版本相匹配的Excel配置文件。"));
  ASSERT_EQ(opened.size(), 1u);
  // rfind(prefix, 0) == 0 checks that the opened URL begins with the forum address.
  EXPECT_EQ(opened[0].rfind(std::string("https://") + QUILLET_MAKER_FORUM, 0), 0u);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(XCT_IsVisible(g_state->mainWindow));
  EXPECT_TRUE(g_hvac->configRows.size() == 6);

  // Clears every hook so later tests in the same process get the real behaviour.
  SetProcessExitForTesting(nullptr);
  win32::SetMessageBoxAnswerForTesting(nullptr);
  win32::SetShellOpenForTesting(nullptr);
  win32::SetProgramFolderForTesting("");
}

}  // namespace
