// The program started on folders that lack what it reads: the window still
// comes up and the program keeps running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string ReadLog(const std::string& folder) {
  std::ifstream in(folder + "/log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the program in folder, waits for its tree to be built, and tells
// whether it still runs a second later (then ends it).
bool StartsAndKeepsRunning(const std::string& folder) {
  for (const char* file : {"quillet-arch", "XCGUI.dll", "libquillet-native.so"})
    fs::copy(std::string(PROGRAM_DIR) + "/" + file, folder + "/" + file);
  pid_t child = fork();
  if (child == 0) {
    chdir(folder.c_str());
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl((folder + "/quillet-arch").c_str(), "quillet-arch", static_cast<char*>(nullptr));
    _exit(127);
  }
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
