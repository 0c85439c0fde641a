// The architecture-edition program.
#include <cstdlib>

#include "core/program_state.h"
#include "editions/arch_start.h"

int main() {
  CreateGlobals();
  // Also frees on other exit paths; a second FreeGlobals call finds nothing left.
  std::atexit(FreeGlobals);
  EnsureXcguiDll();
  StartRoutine();
  EndProgram(FreeGlobals);
  return 0;
}
