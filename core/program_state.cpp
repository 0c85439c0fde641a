#include "core/program_state.h"

// Created by CreateGlobals and released by FreeGlobals (core/startup.cpp),
// which know every object the state holds.
ProgramState* g_state = nullptr;
