#include "core/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/program_state.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace {

class InFolder {
 public:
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
  EXPECT_EQ(std::filesystem::file_size(written),
            std::filesystem::file_size(win32::NativePath(win32::ProgramFolder()) + "/XCGUI.dll"));

  testing_support::TempFolder other;
  std::ofstream(other.path() + "/XCGUI.dll") << "a different file";
  {
    InFolder in(other.path());
    EnsureXcguiDll();
  }
  std::ifstream kept(other.path() + "/XCGUI.dll");
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "a different file");
}

TEST(StartRoutine, SetsTheStartFieldsAndLogsTheEdition) {
  testing_support::TempFolder dir;
  win32::SetProgramFolderForTesting(win32::WindowsPath(dir.path()));
  CreateGlobals();
  StartRoutine();
  EXPECT_EQ(g_state->resourcePassword, "kelvarodumistanq");
  EXPECT_EQ(g_state->editionLabel, "建筑");
  EXPECT_EQ(g_state->resourceMode, 1);
  std::ifstream in(dir.path() + "/log.txt", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.substr(23), "当前专业版本：建筑");
  FreeGlobals();
  win32::SetProgramFolderForTesting("");
}

}  // namespace
