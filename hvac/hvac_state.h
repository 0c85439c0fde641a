// The fields that only the HVAC/power program has beside ProgramState: the
// settings rows read by position, the two ADO objects of the whole run, the
// outcome of the last workbook step, and the user-sheet atlases as a flat
// list (five texts per atlas: id, code, title, 图集所在文件夹, 文件名).
#pragma once
#include "core/program_state.h"

class AdoConnection;
class AdoRecordset;

struct HvacState {
  TextArray configRows;
  AdoConnection* adoConnection = nullptr;
  AdoRecordset* adoRecordset = nullptr;
  bool adoOk = false;
  TextArray userSheetRows;
  // Said on the status line once the window is up (the start's own hint
  // would cover it earlier): why the user categories are missing.
  GbkText startNotice;
};

// Null before CreateGlobalsHvac and after FreeGlobalsHvac.
extern HvacState* g_hvac;
