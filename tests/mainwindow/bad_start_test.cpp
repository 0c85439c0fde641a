// The program started on folders that lack what it reads: the window still
// comes up and the program keeps running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "program_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string ReadLog(const std::string& folder) { return testing_support::ReadFile(folder + "/log.txt"); }

// Starts the program in folder, waits for its tree to be built, and tells
// whether it still runs a second later (then ends it).
bool StartsAndKeepsRunning(const std::string& folder) {
  pid_t child = testing_support::StartProgram(PROGRAM_DIR, folder, {"quillet-arch", "XCGUI.dll", "libquillet-native.so"},
                                              {{"QT_QPA_PLATFORM", "offscreen"}});
  const std::string built = "系统自带目录加载完毕！";
  for (int i = 0; i < 200 && ReadLog(folder).find(built) == std::string::npos; ++i) usleep(50000);
  sleep(1);
  int status = 0;
  bool running = waitpid(child, &status, WNOHANG) == 0;
  kill(child, SIGTERM);
  waitpid(child, &status, 0);
  return running && ReadLog(folder).find(built) != std::string::npos;
}

TEST(BadStart, NoWorkbookAndNoViewerControl) {
  testing_support::TempFolder folder;
  EXPECT_TRUE(StartsAndKeepsRunning(folder.path()));
}

TEST(BadStart, WorkbookWithoutItsSheetsAndAMissingDefaultDocument) {
  testing_support::TempFolder folder;
  fs::copy(FIXTURE_DIR + U8(u8"/bad/建筑.xls"), folder.path() + U8(u8"/建筑.xls"));
  fs::copy(std::string(PROGRAM_DIR) + "/MorvaneCore.ocx", folder.path() + "/MorvaneCore.ocx");
  EXPECT_TRUE(StartsAndKeepsRunning(folder.path()));
}

}  // namespace
