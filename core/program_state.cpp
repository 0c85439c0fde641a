#include "core/program_state.h"

// Created by CreateGlobals and released by FreeGlobals (editions/globals.cpp),
// which know every object the state holds.
ProgramState* g_state = nullptr;
