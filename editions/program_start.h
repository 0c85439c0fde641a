// What both programs share at start: the UI kit library written beside them
// and the password of their UI resource archive.
#pragma once

// The password of the UI resource archive embedded in the programs.
extern const char* const kResourcePassword;

// Writes the embedded UI kit library into the current directory when no
// XCGUI.dll is there (never replaces one), then pauses 10 ms.
void EnsureXcguiDll();

// The edition label this program was built for (from its edition library).
const char* ProgramEditionLabel();
