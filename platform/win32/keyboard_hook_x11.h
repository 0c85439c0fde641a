// System-wide key reports on an X11 display: XInput 2 raw key events from
// the root window, which arrive whichever program has the focus.
#pragma once
#include "platform/win32/win_types.h"

namespace win32 {
using KeyReport = void (*)(DWORD vkCode, DWORD flags, DWORD time);
// Starts listening on the UI thread's event loop; false where the display
// server offers no such events (Wayland, the offscreen platform, no XInput 2).
bool StartGlobalKeyListener(KeyReport report);
}  // namespace win32
