// The UI and system helpers as program code uses them (GBK texts), over the
// kit and the window, dialog and shell stand-ins.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/module.h"
#include "platform/win32/native/native_window.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"
#include "platform/xcgui/xcgui_testing.h"

namespace {

// Readable failures: GBK shown as UTF-8.
std::string U(const std::string& gbk) { return win32::GbkToUtf8(gbk); }
// The program's own texts are GBK.
std::string G(const char* utf8) { return win32::Utf8ToGbk(utf8); }

// Each test gets a fresh temporary folder holding a layout file and a new ProgramState reached
// through g_state, with the main window loaded and shown. TearDown closes the window, clears
// g_state and the test hooks, and restores the current directory.
class UiHelpersTest : public ::testing::Test {
 protected:
  // The UI kit is initialised once for the suite, before any layout is loaded.
  static void SetUpTestSuite() { XInitXCGUI(u""); }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile layout(dir.path() + "/main.xml");
    layout.open(QIODevice::WriteOnly);
    // The tests find elements by these ids: 13 is the status shape text, 33 a single-line edit,
    // 140 a multi-line edit, and 52 a button nested inside layout 50.
    layout.write(R"(<window caption="高级搜索" width="400" height="300">
      <shapetext id="13" caption="就绪"/>
      <edit id="33"/>
      <edit id="140" multiline="true"/>
      <layout id="50" direction="horizontal"><edit id="51"/><button id="52" caption="确定"/></layout>
    </window>)");
    layout.close();
    // The starting directory is saved because the dialog tests move the current directory, and
    // TearDown puts it back.
    start = QDir::currentPath();
    state = ProgramState();
    // The helpers reach the main window through g_state, so it must point at this state before the
    // layout is loaded and before any helper runs.
    g_state = &state;
    std::u16string path = (dir.path() + "/main.xml").toStdU16String();
    state.mainWindow = XC_LoadLayout(path.c_str(), 0);
    ASSERT_NE(state.mainWindow, 0u);
    XWnd_ShowWindow(state.mainWindow, 5);
  }
  void TearDown() override {
    XWnd_CloseWindow(state.mainWindow);
    g_state = nullptr;
    win32::SetFileDialogAnswerForTesting(nullptr);
    win32::SetShellOpenForTesting(nullptr);
    win32::SetForegroundWindowForTesting(0);
    QDir::setCurrent(start);
  }
  // Reads the element's text as at most 256 UTF-16 units and converts it to GBK, the form the
  // helpers were given.
  std::string ShownText(HXCGUI element) {
    WCHAR buffer[256];
    XCT_GetText(element, buffer, 256);
    return win32::Utf16ToGbk(std::u16string(buffer));
  }
  HWND Hwnd() { return XWnd_GetHWND(state.mainWindow); }

  QTemporaryDir dir;
  QString start;
  ProgramState state;
};

TEST_F(UiHelpersTest, StatusLineAndElementTexts) {
  HXCGUI status = XC_GetObjectByID(state.mainWindow, 13);
  SetStatusText(G("第一条"));
  // The later status text replaces the earlier one, so only the latest is shown.
  SetStatusText(G("主页选项卡包含了用户最常使用的功能。"));
  EXPECT_EQ(U(ShownText(status)), "主页选项卡包含了用户最常使用的功能。");
  SetShapeText(status, G("图集ID：12,该图集文件不存在"));
  EXPECT_EQ(U(ShownText(status)), "图集ID：12,该图集文件不存在");

  HXCGUI edit = XC_GetObjectByID(state.mainWindow, 33);
  EXPECT_EQ(GetEditText(edit), "");
  SetEditText(edit, "00123");
  EXPECT_EQ(GetEditText(edit), "00123");
  HXCGUI multi = XC_GetObjectByID(state.mainWindow, 140);
  SetEditText(multi, G("第一行\r\n第二行 €"));
  // The "\r\n" written in reads back as a single "\n".
  EXPECT_EQ(U(GetEditText(multi)), "第一行\n第二行 €");

  // Before the main window exists the text goes nowhere.
  g_state->mainWindow = 0;
  SetStatusText(G("丢失"));
  EXPECT_EQ(U(ShownText(status)), "图集ID：12,该图集文件不存在");
}

TEST_F(UiHelpersTest, FileExistsAndShellOpen) {
  QFile f(dir.path() + "/a.pdf");
  f.open(QIODevice::WriteOnly);
  f.close();
  std::string folder = win32::WindowsPath(dir.path().toStdString());
  EXPECT_TRUE(FileExists(folder + "\\a.pdf"));
  EXPECT_TRUE(FileExists(folder));
  EXPECT_FALSE(FileExists(folder + "\\b.pdf"));
  std::vector<std::string> opened;
  // This hook records each URL instead of opening anything.
  win32::SetShellOpenForTesting([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  ShellOpen("http://forum.example.org");
  ShellOpen(folder + "\\a.pdf");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "http://forum.example.org");
  // A file path is handed on as a file URL that maps back to the same local file.
  EXPECT_EQ(QUrl(QString::fromStdString(opened[1])).toLocalFile(), dir.path() + "/a.pdf");
}

TEST_F(UiHelpersTest, ComIsInitialisedAndGivenBack) {
  InitCom();
  // S_FALSE means COM is already initialised on this thread. That extra call still needs the
  // matching CoUninitialize below before UninitCom is checked.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "already initialised by InitCom";
  CoUninitialize();
  UninitCom();
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "UninitCom gave its initialisation back";
  CoUninitialize();
}

TEST_F(UiHelpersTest, OpenDialogDefaultsAndCurrentDirectory) {
  QDir(dir.path()).mkdir("other");
  std::string chosen = win32::WindowsPath((dir.path() + "/other/x.pdf").toStdString());
  win32::FileDialogRecord seen;
  bool cancel = false;
  // The hook records what the dialog was asked for, then either answers with one chosen path or
  // cancels after moving the current directory.
  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord& r) -> win32::FileDialogAnswer {
    seen = r;
    // The dialog itself moves the current directory, as the system's does.
    if (cancel) {
      QDir::setCurrent(dir.path());
      return std::nullopt;
    }
    return std::vector<std::string>{chosen};
  });
  // With only the owner given, the dialog gets the default title, one all-files filter, and the
  // current directory as its starting folder.
  EXPECT_EQ(ShowOpenFileDialog(Hwnd()), chosen);
  EXPECT_EQ(U(seen.title), "打开文件");
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(U(seen.filters[0].first), "所有文件(*.*)");
  EXPECT_EQ(seen.filters[0].second, "*.*");
  EXPECT_EQ(seen.initialDir, win32::WindowsPath(start.toStdString()));
  EXPECT_EQ(seen.owner, Hwnd());
  EXPECT_EQ(QDir::currentPath(), start);  // put back

  // With the last argument true, the current directory ends at the chosen file's folder instead of
  // being restored.
  EXPECT_EQ(ShowOpenFileDialog(Hwnd(), "\\tmp", G("请选择要打开的PDF文件"), G("PDF文件(*.pdf)|*.pdf"), true), chosen);
  EXPECT_EQ(QDir::currentPath(), dir.path() + "/other");  // kept where the dialog left it
  EXPECT_EQ(seen.initialDir, "\\tmp");
  QDir::setCurrent(start);

  cancel = true;
  // Cancelling returns "". The directory the dialog moved to is undone again because the last
  // argument is left at its default.
  EXPECT_EQ(ShowOpenFileDialog(Hwnd(), std::nullopt, std::nullopt, std::string("")), "");
  EXPECT_TRUE(seen.filters.empty());  // "" gives no filter list
  EXPECT_EQ(QDir::currentPath(), start);
}

TEST_F(UiHelpersTest, SaveDialogNameIndexAndFilterSplitting) {
  win32::FileDialogRecord seen;
  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord& r) -> win32::FileDialogAnswer {
    seen = r;
    return std::nullopt;
  });
  // A filter index of 0 reaches the dialog as 1, and with no filter given the default list has two
  // entries, TXT first.
  EXPECT_EQ(ShowSaveFileDialog(Hwnd(), std::nullopt, std::nullopt, "Varentis.pdf", std::nullopt, 0), "");
  EXPECT_EQ(seen.fileName, "Varentis.pdf");
  EXPECT_EQ(seen.filterIndex, 1);
  EXPECT_EQ(U(seen.title), "保存文件");
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(U(seen.filters[0].first), "TXT文档(*.txt)");
  // A GBK character whose second byte is "|" (亅: 81 7C) is no separator; a
  // separator at the end adds no part.
  ShowSaveFileDialog(Hwnd(), std::nullopt, "t", "", G("亅文件|*.pdf|"), 2);
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(U(seen.filters[0].first), "亅文件");
  // The requested index 2 is passed on as given, even though there is only one filter.
  EXPECT_EQ(seen.filterIndex, 2);
}

TEST_F(UiHelpersTest, WindowRoutines) {
  // The hook makes this window the reported foreground window without a real focus change.
  win32::SetForegroundWindowForTesting(Hwnd());
  EXPECT_EQ(GetForegroundWindowHandle(), Hwnd());
  EXPECT_EQ(U(GetWindowTextOf(Hwnd())), "高级搜索");
  EXPECT_EQ(GetWindowTextOf(0), "");

  ASSERT_TRUE(MoveWindow(Hwnd(), 30, 40, 500, 350, TRUE));
  WindowBounds b = GetWindowBounds(Hwnd());
  EXPECT_EQ(b.left, 30);
  EXPECT_EQ(b.top, 40);
  EXPECT_EQ(b.width, 500);
  EXPECT_EQ(b.height, 350);
  WindowBounds none = GetWindowBounds(0);
  EXPECT_EQ(none.width, 0);
  // nullopt keeps the current left and top, so only the size changes.
  EXPECT_TRUE(MoveWindowPartial(Hwnd(), std::nullopt, std::nullopt, 270, 61));
  b = GetWindowBounds(Hwnd());
  EXPECT_EQ(b.left, 30);
  EXPECT_EQ(b.top, 40);
  EXPECT_EQ(b.width, 270);
  EXPECT_EQ(b.height, 61);

  // Children of the kit window: shape text, 2 edits, a layout with an edit
  // and a button.
  WindowHandleList list;
  // A class name of only spaces filters nothing, so all six children are listed.
  EXPECT_EQ(EnumChildWindowsByClass(Hwnd(), list, "   "), 6);
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(EnumChildWindowsByClass(Hwnd(), list, "edit"), 3);
  // Class names match without regard to case.
  EXPECT_EQ(EnumChildWindowsByClass(Hwnd(), list, "EDIT"), 3);
  EXPECT_EQ(EnumChildWindowsByClass(Hwnd(), list, std::string(50, 'E')), 0);
  // Each call empties the list before filling it, so the three edits from the previous call are
  // gone.
  EXPECT_TRUE(list.empty());
  HWND button = native::WindowHandle(XCT_Widget(XC_GetObjectByID(state.mainWindow, 52)));
  ASSERT_NE(button, 0u);
  list.push_back(1);
  // A button has no children, and the entry pushed beforehand is cleared as well.
  EXPECT_EQ(EnumChildWindowsByClass(button, list), 0);
  EXPECT_TRUE(list.empty());
}

}  // namespace
