#include "core/startup.h"

#include <cstdio>

#include "core/log.h"
#include "core/program_state.h"
#include "platform/win32/module.h"

extern "C" const char xcgui_image_begin[];
extern "C" const char xcgui_image_end[];

const char* const kResourcePassword = "kelvarodumistanq";

void CreateGlobals() {
  if (g_state) return;
  g_state = new ProgramState();
}

void FreeGlobals() {
  // The in-memory catalog database goes away with the process.
  delete g_state;
  g_state = nullptr;
}

void EnsureXcguiDll() {
  std::string path = win32::NativePath(win32::CurrentDirectory() + "\\XCGUI.dll");
  if (!PathFileExistsA((win32::CurrentDirectory() + "\\XCGUI.dll").c_str())) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(xcgui_image_begin, 1, static_cast<size_t>(xcgui_image_end - xcgui_image_begin), f);
      std::fclose(f);
    }
  }
  Sleep(10);
}

void StartRoutine() {
  g_state->resourcePassword = kResourcePassword;
  g_state->editionLabel = ProgramEditionLabel();
  WriteLog("当前专业版本：" + g_state->editionLabel);
  g_state->resourceMode = 1;
}
