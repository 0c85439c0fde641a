// Events and screen geometry for tests that move the real pointer.
#pragma once
#include <cstdint>

// Lets the program run (events, timers) for a while.
void PumpEvents(int milliseconds);
// An element's rectangle on the screen.
bool ElementScreenRect(uint32_t element, int& x, int& y, int& width, int& height);
