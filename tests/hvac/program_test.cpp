// The quillet-hvac program started as a process on fixture folders: it ends
// with exit code 0 when the settings rows are missing, and keeps running
// with its window when the workbook is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win32/codepage.h"
#include "program_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

using testing_support::ReadFile;
using testing_support::WaitForExit;

// Starts quillet-hvac in folder, passing StartProgram the listed files from PROGRAM_DIR;
// QT_QPA_PLATFORM=offscreen lets Qt run without a display, so no X server is needed.
pid_t Start(const std::string& folder) {
  return testing_support::StartProgram(PROGRAM_DIR, folder,
                                       {"quillet-hvac", "XCGUI.dll", "libxl.dll", "libquillet-native.so"},
                                       {{"QT_QPA_PLATFORM", "offscreen"}});
}

TEST(HvacProgram, WithoutAWorkbookItReportsAndEndsWithCodeZero) {
  testing_support::TempFolder folder;
  pid_t child = Start(folder.path());
  // WaitForExit allows up to 30 s; the code -1 means the child was still running, so it is killed
  // and reaped below to leave no stray process holding the temp folder. The check that follows
  // then fails.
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
  // Both messages go to stderr.txt, and the missing-file one must come first.
  EXPECT_LT(missing, rows);
  // With no workbook, zero settings rows are read.
  EXPECT_NE(err.find(U8(u8"但软件只能读取到0行")), std::string::npos);
  std::string log = win32::GbkToUtf8(ReadFile(folder.path() + "/log.txt"));
  EXPECT_NE(log.find(U8(u8"当前专业版本：暖通空调")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"打开Excel自定义表失败！")), std::string::npos);
}

TEST(HvacProgram, WithItsWorkbookTheWindowRuns) {
  testing_support::TempFolder folder;
  fs::copy(FIXTURE_DIR + U8(u8"/demo/暖通空调.xls"), folder.path() + U8(u8"/暖通空调.xls"));
  // The control file sits next to the workbook in the program folder.
  fs::copy(std::string(PROGRAM_DIR) + "/MorvaneCore.ocx", folder.path() + "/MorvaneCore.ocx");
  pid_t child = Start(folder.path());
  const std::string built = U8(u8"用户自定义目录加载完毕！");
  std::string log;
  // Polls for up to 400 × 50 ms = 20 s, re-reading the whole log each time, because the program
  // appends to it while it runs.
  for (int i = 0; i < 400; ++i) {
    log = win32::GbkToUtf8(ReadFile(folder.path() + "/log.txt"));
    if (log.find(built) != std::string::npos) break;
    usleep(50000);
  }
  // A one-second wait that returns -1 shows the window loop is still alive. The kill and reap
  // below run whatever the result, so the folder is free when TempFolder goes away.
  EXPECT_EQ(WaitForExit(child, 1), -1);  // still running
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  EXPECT_NE(log.find(built), std::string::npos) << log;
  EXPECT_NE(log.find(U8(u8"启动时是否展开左侧目录：是")), std::string::npos);
  EXPECT_NE(log.find(U8(u8"连接Excel配置文件成功！")), std::string::npos);
}

}  // namespace
