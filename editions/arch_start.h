// Start routine of the architecture program.
#pragma once
#include "editions/program_start.h"

// Sets the start-up fields, logs the edition, loads the catalog and runs the
// main window until it is closed.
void StartRoutine();
// StartRoutine's steps before the main window: the start-up fields, the
// edition in the log, the catalog database and the user's workbook.
void PrepareStart();
