// With the real viewer control: a document with unsaved changes is offered
// for saving before another document takes its place (a tree double-click,
// 打开) or the window closes, and the status bar's page box follows the
// viewer and goes to a typed page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "real_viewer_start.h"
#include "test_support.h"
#include "ui_recorder.h"

namespace fs = std::filesystem;

namespace {

using namespace real_viewer_test;

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

GbkText ElementText(int id) {
  WCHAR buffer[256] = {};
  XCT_GetText(Element(id), buffer, 256);
  return win32::Utf16ToGbk(buffer);
}

// A change through the control, as a user's annotation is one: page 1 turned.
void ChangeDocument() {
  g_state->pdfView->Call(32, AxHost::kMethod, {AxVariant::FromInt(1), AxVariant::FromInt(1, AxVariant::Type::Short)});
}

// A program folder with the default document, the atlas of id 101 and a
// file to open through 打开; the window started on it.
struct Folder {
  testing_support::TempFolder temp;
  std::string dir = temp.path();
  std::string document = dir + "/16G101-1.pdf";
  std::string original;
  Folder() {
    fs::copy(FIXTURE_DIR + U8(u8"/建筑.xls"), dir + U8(u8"/建筑.xls"));
    fs::create_directories(dir + U8(u8"/图集"));
    fs::copy(PDF_FIXTURE_DIR "/sample.pdf", document);
    fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + U8(u8"/图集/a.pdf"));
    fs::copy(PDF_FIXTURE_DIR "/sample.pdf", dir + "/other.pdf");
    original = Bytes(document);
    StartWithRealViewer(dir);
  }
};

enum class Route { TreeDoubleClick, OpenButton, CloseWindow };

// Replaces the document (or closes the window) the way the route's user does.
void Take(Route route, testing_support::UiRecorder& ui, const std::string& dir) {
  switch (route) {
    case Route::TreeDoubleClick:
      ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, AtlasItem("101")));
      break;
    case Route::OpenButton:
      ui.fileAnswer = std::vector<std::string>{win32::WindowsPath(dir + "/other.pdf")};
      ASSERT_TRUE(XCT_Click(Element(73)));
      break;
    case Route::CloseWindow:
      XWnd_CloseWindow(g_state->mainWindow);
      break;
  }
}

// What stands in the viewer afterwards: the document it had, the one the
// route opens, or (the window closed) nothing to look at.
std::string Shown(Route route) {
  if (route == Route::CloseWindow) return XCT_IsVisible(g_state->mainWindow) ? "kept" : "closed";
  const std::string path = Utf8(g_state->pdfView->DocumentPath());
  return path.substr(path.find_last_of("\\/") + 1);
}

TEST(SaveQuestion, AskedBeforeAChangedDocumentIsReplacedOrTheWindowCloses) {
  const struct {
    Route route;
    int answer;
    const char* shown;  // afterwards
    bool saved;
  } cases[] = {
      {Route::TreeDoubleClick, IDCANCEL, "16G101-1.pdf", false},
      {Route::TreeDoubleClick, IDNO, "a.pdf", false},
      {Route::TreeDoubleClick, IDYES, "a.pdf", true},
      {Route::OpenButton, IDCANCEL, "16G101-1.pdf", false},
      {Route::OpenButton, IDNO, "other.pdf", false},
      {Route::OpenButton, IDYES, "other.pdf", true},
      {Route::CloseWindow, IDCANCEL, "kept", false},
      {Route::CloseWindow, IDNO, "closed", false},
      {Route::CloseWindow, IDYES, "closed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "route " << static_cast<int>(c.route) << ", answer " << c.answer);
    Folder folder;
    testing_support::UiRecorder ui;
    ui.Install();
    ChangeDocument();
    ASSERT_TRUE(g_state->pdfView->Modified());
    ui.boxAnswer = c.answer;
    Take(c.route, ui, folder.dir);

    ASSERT_EQ(ui.boxes.size(), 1u);
    const win32::MessageBoxRecord& box = ui.boxes[0];
    EXPECT_EQ(Utf8(box.text), U8(u8"是否保存对“16G101-1.pdf”的修改？"));
    EXPECT_EQ(Utf8(box.caption), U8(u8"Quillet 建筑"));  // the main window's title
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    ASSERT_EQ(box.buttons.size(), 3u);
    EXPECT_EQ(Utf8(box.buttons[0] + "/" + box.buttons[1] + "/" + box.buttons[2]), U8(u8"保存/不保存/取消"));
    EXPECT_EQ(Shown(c.route), c.shown);
    const std::string now = Bytes(folder.document);
    if (c.saved) {
      EXPECT_FALSE(now == folder.original);
      EXPECT_NE(now.find("/Rotate 90"), std::string::npos) << "the turned page is in the file";
    } else {
      EXPECT_TRUE(now == folder.original) << "the file is as it was";
    }
    if (c.answer == IDCANCEL) {
      EXPECT_TRUE(g_state->pdfView->Modified()) << "the changes are still there";
    }

    // The document now shown has no changes: it is replaced without a word.
    if (c.route != Route::CloseWindow || c.answer == IDCANCEL) {
      if (c.answer == IDCANCEL) {
        ui.boxAnswer = IDNO;
        Take(c.route, ui, folder.dir);
      }
      ui.boxes.clear();
      if (c.route != Route::CloseWindow) {
        Take(Route::TreeDoubleClick, ui, folder.dir);
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(Shown(Route::TreeDoubleClick), "a.pdf");
      }
    }
    ui.Uninstall();
    CloseRealViewerWindow();
  }
}

// A save that fails (here the file is read-only, which saving refuses)
// keeps the document and its changes; the control has said why.
TEST(SaveQuestion, AFailedSaveKeepsTheDocument) {
  Folder folder;
  testing_support::UiRecorder ui;
  ui.Install();
  ChangeDocument();
  fs::permissions(folder.document, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ui.boxAnswer = IDYES;
  Take(Route::TreeDoubleClick, ui, folder.dir);
  ASSERT_GE(ui.boxes.size(), 2u) << "the question, then the control's error";
  EXPECT_EQ(Shown(Route::TreeDoubleClick), "16G101-1.pdf");
  EXPECT_TRUE(g_state->pdfView->Modified());
  EXPECT_TRUE(Bytes(folder.document) == folder.original);
  ui.Uninstall();
  CloseRealViewerWindow();
}

// Element 24: "页码" edit 2 " / " edit 3, following the viewer; a typed page
// number and Enter goes there, anything else puts the current page back.
TEST(PageBox, ShowsTheCurrentPageAndCountAndGoesToATypedPage) {
  Folder folder;
  EXPECT_EQ(ElementText(2), "1");
  EXPECT_EQ(ElementText(3), "3");
  g_state->pdfView->SetCurrentPage(1);
  EXPECT_EQ(ElementText(2), "2") << "moved in the viewer";

  const struct {
    const char* typed;
    int key;
    int page;  // afterwards, counted from 1
  } cases[] = {
      {"3", 13, 3}, {" 1 ", 13, 1}, {"0", 13, 1}, {"4", 13, 1},
      {"2x", 13, 1}, {"", 13, 1},   {"2", 27, 1}, {"99999999999", 13, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\", key " << c.key);
    ASSERT_TRUE(XCT_TypeText(Element(2), WideText(AnsiToUtf16(c.typed))));
    ASSERT_TRUE(XCT_PressKey(Element(2), c.key));
    EXPECT_EQ(g_state->pdfView->CurrentPage() + 1, c.page);
    EXPECT_EQ(ElementText(2), std::to_string(c.page));
  }
  // Typed and left without Enter: the current page comes back.
  XCT_TypeText(Element(2), u"3");
  XCT_LoseFocus(Element(2));
  EXPECT_EQ(ElementText(2), "1");
  EXPECT_EQ(g_state->pdfView->CurrentPage(), 0);
  EXPECT_FALSE(XCT_TypeText(Element(3), u"7")) << "the count only shows";

  g_state->pdfView->CloseDocument();
  EXPECT_EQ(ElementText(2), "0");
  EXPECT_EQ(ElementText(3), "0");
  OpenAtlasDocument(win32::ProgramFolder() + "\\other.pdf");
  EXPECT_EQ(ElementText(2), "1");
  EXPECT_EQ(ElementText(3), "3");
  CloseRealViewerWindow();
}

}  // namespace
