/*
 * Checks how the architecture edition prepares its working folder at start. InFolder changes the
 * process's working directory for one scope and changes it back in its destructor. The first test
 * needs this because EnsureXcguiDll writes into the current folder. The second test copies the
 * built program and its libraries into a temporary folder and runs it as a child process from
 * another empty folder. It polls the child's log.txt until the edition line appears, ends the
 * child with SIGTERM and then inspects the files left behind.
 */
#include "editions/arch_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/program_state.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace {

class InFolder {
 public:
  // old_ is captured in the initializer list, before chdir runs.
  explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) { chdir(dir.c_str()); }
  ~InFolder() { chdir(old_.c_str()); }

 private:
  std::filesystem::path old_;
};

TEST(EnsureXcguiDll, WritesTheKitWhenMissingAndKeepsAnExistingFile) {
  testing_support::TempFolder dir;
  {
    InFolder in(dir.path());
    EnsureXcguiDll();
  }
  std::string written = dir.path() + "/XCGUI.dll";
  ASSERT_TRUE(std::filesystem::exists(written));
  // The written file is compared only by size with the XCGUI.dll in the program folder.
  EXPECT_EQ(std::filesystem::file_size(written),
            std::filesystem::file_size(win32::NativePath(win32::ProgramFolder()) + "/XCGUI.dll"));

  testing_support::TempFolder other;
  // A file that is already there, with different content, must survive untouched, so the function
  // writes only when the file is missing.
  std::ofstream(other.path() + "/XCGUI.dll") << "a different file";
  {
    InFolder in(other.path());
    EnsureXcguiDll();
  }
  std::ifstream kept(other.path() + "/XCGUI.dll");
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "a different file");
}

// The program itself, started from an empty folder: it writes the UI kit
// there and logs its edition first, then shows its window (ended here).
TEST(StartRoutine, FromAnEmptyFolderWritesTheKitAndLogsTheEdition) {
  testing_support::TempFolder program, cwd;
  const std::string bin = win32::NativePath(win32::ProgramFolder());
  // The program and the libraries it loads are copied so that the child's program folder, where
  // log.txt is written, starts out empty.
  for (const char* file : {"quillet-arch", "XCGUI.dll", "libxl.dll", "MorvaneCore.ocx", "libquillet-native.so"})
    std::filesystem::copy(bin + "/" + file, program.path() + "/" + file);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // In the child, the process starts in the empty cwd folder with its configuration folder
  // redirected there and an offscreen display platform.
  if (child == 0) {
    chdir(cwd.path().c_str());
    setenv("XDG_CONFIG_HOME", cwd.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl((program.path() + "/quillet-arch").c_str(), "quillet-arch", static_cast<char*>(nullptr));
    // This is reached only if execl fails. _exit stops the forked copy without running the
    // parent's test teardown.
    _exit(127);
  }
  std::string log;
  // Polls up to 200 times at 50 ms each, about 10 s in all, until the edition text appears in the
  // log.
  for (int i = 0; i < 200 && log.find("当前专业版本") == std::string::npos; ++i) {
    usleep(50000);
    std::ifstream in(program.path() + "/log.txt", std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Wait until the start has gone past the catalog (the newest entry
  // changes), then end the program.
  usleep(300000);
  // SIGTERM ends the program, and waitpid reaps it so the log is final before it is read again.
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(std::filesystem::exists(cwd.path() + "/XCGUI.dll"));
  std::ifstream in(program.path() + "/log.txt", std::ios::binary);
  log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_GE(log.size(), 23u);
  // The newest entry comes first, so the file starts with CR LF.
  EXPECT_EQ(log.substr(0, 2), "\r\n");
  // The oldest entry ends the file: the edition, GBK.
  const std::string first = "当前专业版本：建筑";
  ASSERT_GE(log.size(), first.size());
  EXPECT_EQ(log.substr(log.size() - first.size()), first);
  // The last CR LF starts the oldest entry. The two blanks come 2 + 19 bytes after it, right after
  // the timestamp.
  size_t entry = log.rfind("\r\n");
  EXPECT_EQ(log.substr(entry + 2 + 19, 2), "  ");
}

}  // namespace
