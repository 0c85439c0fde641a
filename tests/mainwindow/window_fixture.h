// The main window built up once per test program against a copy of the
// fixture program folder, with the recording viewer control as
// MorvaneCore.ocx and the user's answers recorded.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

inline const RecordedCall* LastCall() {
  const auto* calls = RecordingViewer_Calls();
  return calls->empty() ? nullptr : &calls->back();
}

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    folder = new testing_support::TempFolder();
    const std::string dir = folder->path();
    const std::string book = U8(u8"/建筑.xls"), atlasFolder = U8(u8"/图集");
    fs::copy(FIXTURE_DIR + book, dir + book);
    fs::create_directories(dir + atlasFolder);
    fs::copy(FIXTURE_DIR + atlasFolder + "/a.pdf", dir + atlasFolder + "/a.pdf");
    // The recording control this process has loaded already, so that the
    // program's load of the control file finds the same library.
    Dl_info loaded{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&RecordingViewer_Calls), &loaded) && loaded.dli_fname);
    fs::create_symlink(fs::canonical(loaded.dli_fname), dir + "/MorvaneCore.ocx");
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    win32::SetProgramFolderForTesting(win32::WindowsPath(dir));
    ui.Install();
    CreateGlobals();
    PrepareStart();
    RecordingViewer_Clear();
    ShowMainWindow();
    startCalls = *RecordingViewer_Calls();
  }
  static void TearDownTestSuite() {
    XWnd_CloseWindow(g_state->mainWindow);
    ui.Uninstall();
    win32::SetProgramFolderForTesting("");
    delete folder;
  }
  void SetUp() override {
    RecordingViewer_Clear();
    ui.Clear();
  }

  static inline testing_support::TempFolder* folder = nullptr;
  static inline testing_support::UiRecorder ui;
  static inline std::vector<RecordedCall> startCalls;  // what the start called on the control
};

}  // namespace window_test
