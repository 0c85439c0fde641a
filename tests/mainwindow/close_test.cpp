// A normal close: the user closes the main window, the UI loop ends, the
// program ends with exit code 0, the ProgramState objects are released as
// the process ends (the viewer control with its host) and nothing is written
// to disk on the way out. Run in a child process, as the program runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "platform/win32/module.h"
#include "recording_viewer.h"
#include "test_support.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

// Every file below the folders, with its size and time of last change.
using Listing = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;
std::vector<std::string> g_watched;
Listing g_atClose;
bool g_closed = false;

Listing List() {
  Listing out;
  for (const std::string& dir : g_watched)
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
  return out;
}

int CloseOnTimer(UINT timerId, BOOL*) {
  if (timerId == 4711 && !g_closed) {
    g_closed = true;
    XWnd_KillTimer(g_state->mainWindow, 4711);
    g_atClose = List();
    XWnd_CloseWindow(g_state->mainWindow);
  }
  return 0;
}

// Runs after FreeGlobals (registered before it): the exit code tells the
// parent what went wrong.
void CheckAfterExit() {
  if (!g_closed) _exit(11);
  if (g_state != nullptr) _exit(12);
  if (RecordingViewer_DestroyCount() != 1) _exit(13);
  if (List() != g_atClose) _exit(14);
}

TEST(NormalClose, LoopEndsStateIsReleasedAndNothingIsWritten) {
  testing_support::TempFolder program, cwd;
  window_test::MakeProgramFolder(program.path(), false);
  ASSERT_FALSE(HasFatalFailure());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    chdir(cwd.path().c_str());
    setenv("XDG_CONFIG_HOME", (cwd.path() + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    win32::SetProgramFolderForTesting(win32::WindowsPath(program.path()));
    g_watched = {program.path(), cwd.path()};
    CreateGlobals();
    std::atexit(CheckAfterExit);
    std::atexit(FreeGlobals);
    PrepareStart();
    ShowMainWindow();
    // The user closes the window once the loop runs.
    XWnd_RegEventC(g_state->mainWindow, XWM_TIMER, reinterpret_cast<void*>(&CloseOnTimer));
    XWnd_SetTimer(g_state->mainWindow, 4711, 50);
    XRunXCGUI();
    XExitXCGUI();
    std::exit(g_closed ? 0 : 10);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 loop did not end by the close, 11 not closed, 12 state kept, "
                                       "13 control not released once, 14 files written on the way out";
}

}  // namespace
