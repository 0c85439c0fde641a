// The quillet-hvac program started as a process on fixture folders: it ends
// with exit code 0 when the settings rows are missing, and keeps running
// with its window when the workbook is whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/codepage.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pid_t Start(const std::string& folder) {
  for (const char* file : {"quillet-hvac", "XCGUI.dll", "libxl.dll", "libquillet-native.so"})
    fs::copy(std::string(PROGRAM_DIR) + "/" + file, folder + "/" + file);
  pid_t child = fork();
  if (child == 0) {
    chdir(folder.c_str());
    int err = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl((folder + "/quillet-hvac").c_str(), "quillet-hvac", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// The exit status, or -1 when the program still runs after the wait.
int WaitForExit(pid_t child, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(50000);
  }
  return -1;
}

TEST(HvacProgram, WithoutAWorkbookItReportsAndEndsWithCodeZero) {
  testing_support::TempFolder folder;
  pid_t child = Start(folder.path());
  int code = WaitForExit(child, 30);
  if (code == -1) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(code, 0);
  std::string err = ReadFile(folder.path() + "/stderr.txt");
  size_t missing = err.find(U8(u8"配置文件不存在！请检查Excel文件。"));
  size_t rows = err.find(U8(u8"软件版本信息读取错误！"));
  ASSERT_NE(missing, std::string::npos) << err;
  ASSERT_NE(rows, std::string::npos) << err;
  EXPECT_LT(missing, rows);
  EXPECT_NE(err.find(U8(u8"但软件只能读取到0行")), std::string::npos);
  std::string log = win32::GbkToUtf8(ReadFile(folder.path() + "/log.txt"));
  EXPECT_NE(log.find(U8(u8"当前专业版本：暖通空调")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"打开Excel自定义表失败！")), std::string::npos);
}

TEST(HvacProgram, WithItsWorkbookTheWindowRuns) {
  testing_support::TempFolder folder;
  fs::copy(FIXTURE_DIR + U8(u8"/demo/暖通空调.xls"), folder.path() + U8(u8"/暖通空调.xls"));
  fs::copy(std::string(PROGRAM_DIR) + "/MorvaneCore.ocx", folder.path() + "/MorvaneCore.ocx");
  pid_t child = Start(folder.path());
  const std::string built = U8(u8"用户自定义目录加载完毕！");
  std::string log;
  for (int i = 0; i < 400; ++i) {
    log = win32::GbkToUtf8(ReadFile(folder.path() + "/log.txt"));
    if (log.find(built) != std::string::npos) break;
    usleep(50000);
  }
  EXPECT_EQ(WaitForExit(child, 1), -1);  // still running
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  EXPECT_NE(log.find(built), std::string::npos) << log;
  EXPECT_NE(log.find(U8(u8"启动时是否展开左侧目录：是")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"连接Excel配置文件成功！")), std::string::npos);
}

}  // namespace
