// The HVAC/power program's main window started against a fixture program
// folder, with the recording viewer control as MorvaneCore.ocx.
#pragma once
#include <filesystem>
#include <string>

#include "core/program_state.h"
#include "hvac/start_hvac.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"

namespace hvac_test {

inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
inline std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }

// Makes dir the program folder: the workbook of the fixture variant
// ("full", "six") and the control file.
inline void UseProgramFolder(const std::string& dir, const std::string& variant) {
  namespace fs = std::filesystem;
  const std::string book = U8(u8"/暖通空调.xls");
  fs::copy(FIXTURE_DIR "/" + variant + book, dir + book);
  fs::create_symlink(RECORDING_VIEWER, dir + "/MorvaneCore.ocx");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  win32::SetProgramFolderForTesting(win32::WindowsPath(dir));
}

// The start routine up to the UI loop; false when the program ended first.
inline bool StartHvacWindow() {
  CreateGlobalsHvac();
  SetStartFields();
  return ShowMainWindowHvac();
}

}  // namespace hvac_test
