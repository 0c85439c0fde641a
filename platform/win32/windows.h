// Window functions over the native windows of this process (QWidgets with a
// handle from the native window table). Texts are GBK.
//
// Child windows are the registered widgets below a window; a widget can
// name its Windows class with the property "win32ClassName" (otherwise the
// class follows the widget's kind: "Edit", "Button", "Static", ...).
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef BOOL (*WNDENUMPROC)(HWND hwnd, LPARAM lParam);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

HWND GetForegroundWindow();
BOOL IsWindow(HWND hwnd);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, const char* text);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
HWND SetParent(HWND child, HWND newParent);
HWND GetParent(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Only GWL_EXSTYLE is known: WS_EX_TOPMOST for a window that stays on top.
#define GWL_EXSTYLE (-20)
#define WS_EX_TOPMOST 0x00000008
LONG GetWindowLongA(HWND hwnd, int index);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
// parent 0: the top-level windows. Descendants in depth-first order.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
int GetClassNameA(HWND hwnd, char* buffer, int size);

namespace win32 {

// Test entry point: GetForegroundWindow answers this window while it is not
// 0 (offscreen platforms have no real activation).
void SetForegroundWindowForTesting(HWND hwnd);

}  // namespace win32
