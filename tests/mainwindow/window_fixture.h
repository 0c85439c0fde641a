// The main window built up against a copy of the fixture program folder,
// with the recording viewer control as MorvaneCore.ocx and the user's
// answers recorded, and the look-ups the window tests share.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "catalog_items.h"
#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "recording_viewer.h"
#include "test_support.h"
#include "ui_recorder.h"

namespace window_test {

inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
inline std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }

inline HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

inline GbkText ElementText(int id) {
  WCHAR buffer[1024] = {};
  XCT_GetText(Element(id), buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}

inline GbkText Status() { return ElementText(13); }

// The first tree item of each atlas id (the system tree comes first).
inline std::map<GbkText, int> AtlasItems() {
  std::map<GbkText, int> items;
  for (int item = 1; item < 20000; ++item) {
    GbkText id = ItemText(item, "bookid");
    if (!id.empty() && !items.count(id)) items[id] = item;
  }
  return items;
}

inline const RecordedCall* LastCall() {
  const auto* calls = RecordingViewer_Calls();
  return calls->empty() ? nullptr : &calls->back();
}

// Fills dir as a program folder: the fixture workbook, with withAtlas its
// atlas folder with a.pdf, and the control file. The link names the
// recording control this process already has loaded (through its own run
// path), so that the program's load of the control file finds the same
// library and its recorded calls. Paths are UTF-8 on the file system.
inline void MakeProgramFolder(const std::string& dir, bool withAtlas) {
  namespace fs = std::filesystem;
  const std::string book = U8(u8"/建筑.xls"), atlasFolder = U8(u8"/图集");
  fs::copy(FIXTURE_DIR + book, dir + book);
  if (withAtlas) {
    fs::create_directories(dir + atlasFolder);
    fs::copy(FIXTURE_DIR + atlasFolder + "/a.pdf", dir + atlasFolder + "/a.pdf");
  }
  Dl_info loaded{};
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&RecordingViewer_Calls), &loaded) && loaded.dli_fname);
  fs::create_symlink(fs::canonical(loaded.dli_fname), dir + "/MorvaneCore.ocx");
}

// Starts the program in the program folder dir the way its start routine
// does, up to the shown window, with ui answering the user's part. The
// recorded calls are those of showing the window.
inline void StartMainWindow(const std::string& dir, testing_support::UiRecorder& ui) {
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  win32::SetProgramFolderForTesting(win32::WindowsPath(dir));
  ui.Install();
  CreateGlobals();
  PrepareStart();
  RecordingViewer_Clear();
  ShowMainWindow();
}

inline void CloseMainWindow(testing_support::UiRecorder& ui) {
  XWnd_CloseWindow(g_state->mainWindow);
  ui.Uninstall();
  win32::SetProgramFolderForTesting("");
}

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new testing_support::TempFolder();
    MakeProgramFolder(folder->path(), true);
    if (HasFatalFailure()) return;
    StartMainWindow(folder->path(), ui);
    startCalls = *RecordingViewer_Calls();
  }
  static void TearDownTestSuite() {
    CloseMainWindow(ui);
    delete folder;
  }
  void SetUp() override {
    RecordingViewer_Clear();
    ui.Clear();
  }

 public:
  static inline testing_support::TempFolder* folder = nullptr;
  static inline testing_support::UiRecorder ui;
  static inline std::vector<RecordedCall> startCalls;  // what the start called on the control
};

}  // namespace window_test
