// A workbook of .xlsx content under the .xls name: ADO reads its settings,
// but its user-category sheets cannot be listed, so the user categories are
// missing; the window says so on the status line, not only in the log.
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "hvac/hvac_state.h"
#include "hvac/start_hvac.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_import.h"
#include "platform/xcgui/xcgui_testing.h"
#include "hvac_window.h"
#include "test_support.h"

namespace {

using namespace hvac_test;

std::string ElementText(int id) {
  WCHAR buffer[1024] = {};
  XCT_GetText(XC_GetObjectByID(g_state->mainWindow, id), buffer, 1024);
  return Utf8(win32::Utf16ToGbk(buffer));
}

TEST(XlsxWorkbook, MissingUserCategoriesAreSaidOnTheStatusLine) {
  testing_support::TempFolder folder;
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  UseProgramFolder(folder.path(), "xlsx");
  std::vector<win32::MessageBoxRecord> boxes;
  win32::SetMessageBoxAnswerForTesting([&](const win32::MessageBoxRecord& r) {
    boxes.push_back(r);
    return IDOK;
  });
  ASSERT_TRUE(StartHvacWindow());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(ElementText(17), U8(u8"Quillet 暖通空调图集 2026.12")) << "the settings rows were read";
  EXPECT_EQ(ElementText(13), U8(u8"用户自定义分类未能加载：读取Excel配置文件失败（not an xls file: this "
                                u8"workbook is in the xlsx format）。"));
  const std::string log = win32::GbkToUtf8(testing_support::ReadFile(folder.path() + "/log.txt"));
  EXPECT_NE(log.find(U8(u8"读取Excel配置文件失败：")), std::string::npos);
  EXPECT_EQ(log.find(U8(u8"成功读取用户自定义分类")), std::string::npos);
  XWnd_CloseWindow(g_state->mainWindow);
  win32::SetMessageBoxAnswerForTesting(nullptr);
  win32::SetProgramFolderForTesting("");
}

}  // namespace
