/*
 * Defines the HVAC global, null until CreateGlobalsHvac sets it.
 */
#include "hvac/hvac_state.h"

HvacState* g_hvac = nullptr;
