// The thread's message queue as the program drains it ("let the UI process
// its pending window messages") and the active window.
//
// The queue is Qt's event queue: PeekMessageA with PM_REMOVE processes every
// pending event itself (timers, input, posted calls) when an application
// object exists, and then reports an empty queue, so the usual
// Peek/Translate/Dispatch loop ends after one round.
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"
#include "platform/win32/windows.h"

typedef intptr_t LRESULT;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// The active top-level window of this process, or 0.
HWND GetActiveWindow();
