// The HVAC/power-edition program.
#include <cstdlib>

#include "hvac/start_hvac.h"

int main() {
  CreateGlobalsHvac();
  std::atexit(FreeGlobalsHvac);
  EnsureXcguiDll();
  // The start routine's return value becomes the process exit code.
  const int code = StartRoutineHvac();
  EndProgram(FreeGlobalsHvac);
  return code;
}
