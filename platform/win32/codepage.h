// Code-page conversions with the behaviour of the Windows functions of the
// same names. Code pages: 0 (CP_ACP, the system ANSI code page, which is 936
// here), 936 and 65001 (UTF-8).
#pragma once
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

#define CP_ACP 0
#define CP_UTF8 65001

// inLen -1: the input runs to (and includes) its zero terminator. outLen 0:
// nothing is written, the number of units needed is returned. Returns the
// number of units written, 0 on failure (output too small, unknown code page).
// Undecodable bytes become U+FFFD (UTF-8) or '?' (936); never a crash.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int inLen, WCHAR* out,
                        int outLen);

// Characters the target code page cannot hold become defaultChar's first
// byte ('?' when null) and set *usedDefault. Lone surrogates count as such.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* in, int inLen, char* out,
                        int outLen, const char* defaultChar, BOOL* usedDefault);

namespace win32 {

std::u16string MultiByteToUtf16(std::string_view text, UINT codePage);
std::string Utf16ToMultiByte(std::u16string_view text, UINT codePage);

inline std::u16string GbkToUtf16(std::string_view t) { return MultiByteToUtf16(t, 936); }
inline std::string Utf16ToGbk(std::u16string_view t) { return Utf16ToMultiByte(t, 936); }
inline std::string GbkToUtf8(std::string_view t) {
  return Utf16ToMultiByte(MultiByteToUtf16(t, 936), CP_UTF8);
}
inline std::string Utf8ToGbk(std::string_view t) {
  return Utf16ToMultiByte(MultiByteToUtf16(t, CP_UTF8), 936);
}

}  // namespace win32
