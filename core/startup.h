// Start-up of the architecture program.
#pragma once
#include "core/text.h"

// The password of the UI resource archive embedded in the program.
extern const char* const kResourcePassword;

// Writes the embedded UI kit library into the current directory when no
// XCGUI.dll is there (never replaces one), then pauses 10 ms.
void EnsureXcguiDll();

// Sets the start-up fields, logs the edition, loads the catalog and runs the
// main window until it is closed.
void StartRoutine();
// StartRoutine's steps before the main window: the start-up fields, the
// edition in the log, the catalog database and the user's workbook.
void PrepareStart();

// The edition label this program was built for (from its edition library).
const char* ProgramEditionLabel();
