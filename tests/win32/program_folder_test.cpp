// The programs started in a folder whose name is not UTF-8 (GBK bytes, as
// archives unpacked on Linux from Windows give): they find what lies beside
// them, write their log there and open their default document from there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/win32/codepage.h"
#include "program_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Whether the process has a file of that path open.
bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char target[PATH_MAX];
    ssize_t n = readlink(entry.path().c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

TEST(ProgramFolder, ANameInGbkBytesWorksLikeAnyOther) {
  struct Edition {
    const char* program;
    const char* data;
    std::vector<std::string> logLines;
  } editions[] = {
      {"quillet-arch", DEMO_DATA, {U8(u8"当前专业版本：建筑"), U8(u8"系统自带目录加载完毕！"), U8(u8"用户自定义目录加载完毕！")}},
      {"quillet-hvac", DEMO_DATA_HVAC, {U8(u8"当前专业版本：暖通空调"), U8(u8"用户自定义目录加载完毕！")}},
  };
  for (const Edition& e : editions) {
    testing_support::TempFolder temp;
    const std::string folder = temp.path() + "/\xB9\xFA\xBC\xD2\xB1\xEA\xD7\xBC";  // "国家标准" in GBK
    fs::copy(e.data, folder, fs::copy_options::recursive);
    for (const char* file : {"MorvaneCore.ocx", "lang_zh_cn.xml"})
      fs::copy(std::string(PROGRAM_DIR) + "/" + file, folder + "/" + file);
    pid_t child = testing_support::StartProgram(PROGRAM_DIR, folder,
                                                {e.program, "XCGUI.dll", "libxl.dll", "libquillet-native.so"},
                                                {{"QT_QPA_PLATFORM", "offscreen"}});
    const std::string document = folder + "/16G101-1.pdf";
    bool opened = false, ended = false;
    for (int i = 0; i < 400 && !opened && !ended; ++i) {
      usleep(50000);
      opened = HasOpen(child, document);
      ended = waitpid(child, nullptr, WNOHANG) == child;
    }
    if (!ended) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
    std::string log = win32::GbkToUtf8(testing_support::ReadFile(folder + "/log.txt"));
    for (const std::string& line : e.logLines) EXPECT_NE(log.find(line), std::string::npos) << e.program << ": " << log;
    EXPECT_TRUE(opened) << e.program << ": the default document beside the program";
    EXPECT_FALSE(ended) << e.program << " ended by itself";
  }
}

}  // namespace
