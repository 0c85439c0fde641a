// The low-level keyboard hook (WH_KEYBOARD_LL) over the application's key
// events: every key pressed and released in the program's windows is
// reported to the hook procedure on the UI thread, with Windows' virtual-key
// codes and flags (0x80 for a release, 0x01 for an extended key).
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define WH_KEYBOARD_LL 13
#define HC_ACTION 0
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define LLKHF_EXTENDED 0x01
#define LLKHF_INJECTED 0x10
#define LLKHF_ALTDOWN 0x20
#define LLKHF_UP 0x80

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  DWORD dwExtraInfo;  // 32-bit, as the 20-byte record of a 32-bit program
};

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HMODULE module, DWORD threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);
HMODULE GetModuleHandleA(const char* name);

namespace win32 {
// Test entry point: reports one key to the installed hooks as the
// application's key events do.
void DeliverKeyForTesting(DWORD vkCode, bool pressed, DWORD extraFlags = 0);
}  // namespace win32
