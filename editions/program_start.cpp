#include "editions/program_start.h"

#include <cstdio>

#include "core/text.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/module.h"

extern "C" const char xcgui_image_begin[];
extern "C" const char xcgui_image_end[];

const char* const kResourcePassword = "kelvarodumistanq";

void EnsureXcguiDll() {
  GbkText target = win32::CurrentDirectory() + "\\XCGUI.dll";
  if (!PathFileExistsA(target.c_str())) {
    // The write is not checked: a missing kit ends the program at its first call.
    if (FILE* f = std::fopen(win32::NativePath(target).c_str(), "wb")) {
      std::fwrite(xcgui_image_begin, 1, static_cast<size_t>(xcgui_image_end - xcgui_image_begin), f);
      std::fclose(f);
    }
  }
  Sleep(10);
}

void EndProgram(void (*freeGlobals)()) {
  KeepClipboardAfterExit();
  freeGlobals();
}
