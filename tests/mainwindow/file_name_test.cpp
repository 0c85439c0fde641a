// Atlas files whose names hold characters outside GBK (a check mark, an en
// dash, Korean letters) go the whole way: bound in the workbook, shown in
// the tree's bookfile, opened in the viewer.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "real_viewer_start.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace real_viewer_test;

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The workbook in both forms: Excel 5 in code page 936 (the names as
// GB18030 bytes) and BIFF8 (Unicode, handed over through the library's
// code page 936 entry points).
class FileNames : public testing::TestWithParam<const char*> {};

TEST_P(FileNames, OutsideGbkAreBoundShownAndOpened) {
  testing_support::TempFolder folder;
  const std::string dir = folder.path();
  fs::copy(std::string(NAMES_WORKBOOKS) + "/" + GetParam(), dir + U8(u8"/建筑.xls"));
  fs::create_directories(dir + U8(u8"/图集"));
  fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + "/16G101-1.pdf");
  struct Case {
    const char* id;
    std::string name;  // UTF-8
  } cases[] = {{"101", U8(u8"drawing–rev2 ✓.pdf")}, {"102", U8(u8"한국_é.pdf")}};
  for (const Case& c : cases) fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + U8(u8"/图集/") + c.name);
  StartWithRealViewer(dir);

  const GbkText folderText = win32::ProgramFolder();
  for (const Case& c : cases) {
    const GbkText bookfile = win32::Utf8ToGbk(U8(u8"\\图集\\") + c.name);
    int item = AtlasItem(c.id);
    ASSERT_GT(item, 0) << c.name;
    const WCHAR* shown = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, item, u"bookfile");
    ASSERT_TRUE(shown) << c.name;
    EXPECT_EQ(win32::GbkToUtf8(win32::Utf16ToGbk(shown)), win32::GbkToUtf8(bookfile));
    ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, item));
    EXPECT_EQ(win32::GbkToUtf8(g_state->pdfView->DocumentPath()), win32::GbkToUtf8(folderText + bookfile));
    EXPECT_GT(g_state->pdfView->GetPageText(1).size(), 0u) << c.name << " did not open";
  }

  CloseRealViewerWindow();
}

INSTANTIATE_TEST_SUITE_P(Excel5AndBiff8, FileNames, testing::Values("names5.xls", "names8.xls"));

}  // namespace
