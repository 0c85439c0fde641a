#include "platform/win32/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/win32/codepage.h"
#include "test_support.h"

namespace {

TEST(Paths, WindowsStyleGbkPathsMapToTheFileSystem) {
  testing_support::TempFolder dir;
  std::string folder = win32::WindowsPath(dir.path());
  std::string file = folder + "\\" + win32::Utf8ToGbk("图集") ;
  ASSERT_EQ(mkdir(win32::NativePath(file).c_str(), 0755), 0);
  std::ofstream(dir.path() + "/图集/16G101-1.pdf") << "x";
  EXPECT_TRUE(PathFileExistsA((file + "\\16G101-1.pdf").c_str()));
  // A relative binding appended with its own leading separator.
  EXPECT_TRUE(PathFileExistsA((folder + "\\" + win32::Utf8ToGbk("\\图集\\16G101-1.pdf")).c_str()));
  EXPECT_FALSE(PathFileExistsA((file + "\\missing.pdf").c_str()));
  EXPECT_FALSE(PathFileExistsA(""));
  EXPECT_EQ(win32::NativePath(folder), dir.path());
}

// Linux names are bytes: one that is not UTF-8 (GBK bytes from a Windows
// archive, Latin-1, a lone byte) goes through the program's texts and comes
// back as it was; UTF-8 names give the texts they always gave.
TEST(Paths, EveryNameMapsBackToItsOwnBytes) {
  const std::string names[] = {
      "/opt/atlas",
      "/opt/图集 2024",                       // UTF-8
      "/opt/\xB9\xFA\xBC\xD2\xB1\xEA\xD7\xBC",  // "国家标准" in GBK bytes
      "/opt/caf\xE9",                        // Latin-1
      "/opt/\xFF\x80/\xC3",                // stray bytes, a cut sequence
      "/opt/\xEE\xBE\x80",                 // a name holding a character the mapping uses
      "/opt/\xED\xA0\x80",                 // an encoded surrogate
  };
  for (const std::string& name : names) {
    std::string text = win32::WindowsPath(name);
    EXPECT_EQ(win32::NativePath(text), name) << win32::GbkToUtf8(text);
  }
  EXPECT_EQ(win32::WindowsPath("/opt/图集 2024"), win32::Utf8ToGbk("\\opt\\图集 2024"));

  testing_support::TempFolder dir;
  std::string gbkFolder = dir.path() + "/\xB9\xFA\xBC\xD2";
  ASSERT_EQ(mkdir(gbkFolder.c_str(), 0755), 0);
  std::ofstream(gbkFolder + "/16G101-1.pdf") << "x";
  std::string text = win32::WindowsPath(gbkFolder) + "\\16G101-1.pdf";
  EXPECT_TRUE(PathFileExistsA(text.c_str()));
  EXPECT_EQ(GetFileAttributesA(text.c_str()), FILE_ATTRIBUTE_NORMAL);
}

TEST(Paths, ProgramFolderAndCurrentDirectory) {
  char exe[1024];
  DWORD n = GetModuleFileNameA(0, exe, sizeof exe);
  ASSERT_GT(n, 0u);
  std::string program(exe, n);
  EXPECT_EQ(program.substr(0, program.rfind('\\')), win32::ProgramFolder());
  win32::SetProgramFolderForTesting("\\elsewhere");
  EXPECT_EQ(win32::ProgramFolder(), "\\elsewhere");
  win32::SetProgramFolderForTesting("");
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(win32::NativePath(win32::CurrentDirectory()), cwd);
}

TEST(Libraries, LoadLibraryFindsExportsAndRejectsMissingFiles) {
  EXPECT_EQ(LoadLibraryA("\\no\\such\\library.so"), 0u);
  HMODULE m = LoadLibraryA("libc.so.6");
  ASSERT_NE(m, 0u);
  EXPECT_NE(GetProcAddress(m, "strlen"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "no_such_export_here"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));
}

TEST(Libraries, MissingExportEndsTheProgramNamingLibraryAndExport) {
  EXPECT_EXIT(win32::BindExport("XCGUI.dll", "XNo_SuchExport"), testing::ExitedWithCode(1),
              "无法找到指定DLL库文件“XCGUI.dll”中的输出命令“XNo_SuchExport”");
  EXPECT_EXIT(win32::BindExport("nothere.dll", "Anything"), testing::ExitedWithCode(1),
              "nothere.dll");
}

}  // namespace
