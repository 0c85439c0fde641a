// Starting and closing the main window with the real viewer control, in a
// program folder the test has filled, and finding an atlas in the tree.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"

namespace real_viewer_test {

// Links the real control into dir and starts the program there up to the
// shown window; every message box is answered OK.
inline void StartWithRealViewer(const std::string& dir) {
  std::filesystem::create_symlink(REAL_VIEWER, dir + "/MorvaneCore.ocx");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  win32::SetProgramFolderForTesting(win32::WindowsPath(dir));
  win32::SetMessageBoxAnswerForTesting([](const win32::MessageBoxRecord&) { return IDOK; });
  CreateGlobals();
  PrepareStart();
  ShowMainWindow();
}

inline void CloseRealViewerWindow() {
  XWnd_CloseWindow(g_state->mainWindow);
  win32::SetMessageBoxAnswerForTesting(nullptr);
  win32::SetProgramFolderForTesting("");
}

// The first tree item of the atlas id, -1 for none.
inline int AtlasItem(const char* id) {
  for (int item = 1; item < 20000; ++item) {
    const WCHAR* t = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, item, u"bookid");
    if (t && win32::Utf16ToGbk(t) == id) return item;
  }
  return -1;
}

}  // namespace real_viewer_test
