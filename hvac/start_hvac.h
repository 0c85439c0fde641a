// Start-up and main window of the HVAC/power program: its globals, its start
// routine and its main-window builder, which reads the workbook through ADO
// and ends the program when the settings sheet has fewer than seven rows.
#pragma once
#include <functional>

#include "core/text.h"
#include "editions/program_start.h"

void CreateGlobalsHvac();
void FreeGlobalsHvac();
// Sets the start-up fields, logs the edition and runs the main window; 0.
int StartRoutineHvac();
// Everything up to the UI loop; false when the seven-row check ended the
// program (the window is then never shown).
bool ShowMainWindowHvac();
void BuildMainWindowHvac();
void RegisterMainWindowEventsHvac();
void SetVersionTextsHvac();

// The text of the seven-row check's message box for n rows read.
GbkText SettingsRowsMessage(int rowsRead);

// Test entry point: the routine that ends the process (default: at once,
// with the given code). Production never returns from it.
void SetProcessExitForTesting(std::function<void(int)> routine);
