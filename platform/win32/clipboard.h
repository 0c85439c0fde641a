// The system clipboard (Qt's) with Windows' calls, and the global and local
// memory blocks through which clipboard data travels.
//
// CF_TEXT is GBK text; CF_DIB is a device-independent bitmap: a 40-byte
// header, for 32-bit pictures three 4-byte colour masks (BI_BITFIELDS),
// then the rows bottom-up.
#pragma once
#include <cstddef>

#include "platform/win32/win_types.h"

typedef HANDLE32 HGLOBAL;
typedef void* HLOCAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND 0x0042
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR 0x0040

#define CF_TEXT 1
#define CF_DIB 8
#define CF_UNICODETEXT 13

// Global blocks are 32-bit handles; GlobalLock gives their address.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // 0 on success

// Local blocks are their own address.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
size_t LocalSize(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);  // nullptr on success

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Takes the block over (the caller must not free it); returns it, or 0.
HANDLE32 SetClipboardData(UINT format, HANDLE32 data);
// A block owned by the clipboard, valid until the clipboard is opened again.
HANDLE32 GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// On X11 the clipboard text this process owns would go with it: this hands
// it to the helper quillet-clipboard (beside the program), which gives it to
// a clipboard manager or keeps it until another program takes the clipboard.
// Nothing happens when the process owns no clipboard text. Every way out of
// the program calls it: ExitProcess, FatalExit and the programs' normal end.
void KeepClipboardAfterExit();

// Ends the process with the exit code, keeping its clipboard text
// (KeepClipboardAfterExit).
[[noreturn]] void ExitProcess(UINT exitCode);
