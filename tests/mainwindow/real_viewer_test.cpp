// The main window with the real viewer control: the default document opens
// at start, atlases open from the tree, and open failures reach the status
// line.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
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

// Reinterprets the UTF-8 bytes of a u8 literal as a std::string without converting them, so the
// fixture names with Chinese text become byte paths.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Reads element 13's text into a zeroed 1024-unit buffer, so a shorter text stays terminated, and
// converts it to GBK to compare with the GBK literals below.
GbkText Status() {
  WCHAR buffer[1024] = {};
  XCT_GetText(XC_GetObjectByID(g_state->mainWindow, 13), buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}

TEST(RealViewer, OpensTheDefaultDocumentAndAtlasesFromTheTree) {
  testing_support::TempFolder folder;
  const std::string dir = folder.path();
  fs::copy(FIXTURE_DIR + U8(u8"/建筑.xls"), dir + U8(u8"/建筑.xls"));
  fs::create_directories(dir + U8(u8"/图集"));
  fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + "/16G101-1.pdf");
  fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + U8(u8"/图集/a.pdf"));
  // The files are copied before the start because the default document 16G101-1.pdf is expected to
  // be open as soon as the start returns.
  StartWithRealViewer(dir);

  const GbkText folderText = win32::ProgramFolder();
  EXPECT_EQ(g_state->pdfView->DocumentPath(), folderText + "\\16G101-1.pdf");
  // Finds the tree item whose bookid is "101"; double-clicking it is expected to open 图集/a.pdf.
  int item = AtlasItem("101");
  ASSERT_GT(item, 0);
  ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, item));
  EXPECT_EQ(g_state->pdfView->DocumentPath(), folderText + "\\图集\\a.pdf");
  EXPECT_GT(g_state->pdfView->GetPageText(1).size(), 0u);

  // The path does not exist; the expected status text ends in a space and is matched exactly.
  OpenAtlasDocument(folderText + "\\nothing-here.pdf");
  EXPECT_EQ(Status(), "文件错误：文件没有找到或者文件无法打开。 ");

  CloseRealViewerWindow();
}

}  // namespace
