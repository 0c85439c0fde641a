#include "core/program_state.h"

ProgramState* g_state = nullptr;

void CreateGlobals() {
  if (g_state) return;
  g_state = new ProgramState();
  // The objects that live for the whole run (workbook, viewer host, viewer
  // wrapper) are made here by the pieces that own them.
}

void FreeGlobals() {
  // The in-memory catalog database goes away with the process.
  delete g_state;
  g_state = nullptr;
}
