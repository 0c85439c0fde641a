// Text conversion exports of the kit.
#include "platform/win32/codepage.h"
#include "platform/xcgui/xcgui_exports.h"

// Arguments and result pass straight through to MultiByteToWideChar, with code page 0 and no
// flags.
XC_EXPORT int XC_AnsiToUnicode(const char* in, int inLen, WCHAR* out, int outLen) {
  return MultiByteToWideChar(0, 0, in, inLen, out, outLen);
}

// Passes straight through to WideCharToMultiByte in the same way, with no default character.
XC_EXPORT int XC_UnicodeToAnsi(const WCHAR* in, int inLen, char* out, int outLen) {
  return WideCharToMultiByte(0, 0, in, inLen, out, outLen, nullptr, nullptr);
}
