// What both programs share at start: the UI kit library written beside them,
// the password of their UI resource archive and their start-up fields.
#pragma once
#include "core/log.h"
#include "core/program_state.h"

// The password of the UI resource archive embedded in the programs.
extern const char* const kResourcePassword;

// Writes the embedded UI kit library into the current directory when no
// XCGUI.dll is there (never replaces one), then pauses 10 ms.
void EnsureXcguiDll();

// The end of both programs once the main window has closed: the clipboard
// text the program owns is handed to the keeper, then the program's objects
// are released by freeGlobals. This runs before the exit handlers and the
// thread-local destructors: the ADO objects still call into the COM
// runtime's per-thread state as they go. The registered exit handler then
// finds nothing left to free.
void EndProgram(void (*freeGlobals)());

// The edition label this program was built for (from its edition library).
const char* ProgramEditionLabel();

// The start-up fields both programs set before their window: the resource
// password, the edition label (logged) and the resource mode. Inline, so that
// the edition label comes from the edition library each program links.
inline void SetStartFields() {
  g_state->resourcePassword = kResourcePassword;
  g_state->editionLabel = ProgramEditionLabel();
  WriteLog("当前专业版本：" + g_state->editionLabel);
  g_state->resourceMode = 1;
}
