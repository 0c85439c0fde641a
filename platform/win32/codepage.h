// Code-page conversions with the behaviour of the Windows functions of the
// same names. Code pages: 0 (CP_ACP, the system ANSI code page, which is 936
// here), 936 and 65001 (UTF-8).
//
// Code page 936 is GB18030 here: byte for byte Windows' 936 on every GBK
// character (0x80 is the euro sign), and every other Unicode character in
// GB18030's four-byte form, so any Linux file name or workbook text survives
// the trip through the program's texts.
#pragma once
#include <string>
#include <string_view>

#include "platform/gb18030.h"
#include "platform/win32/win_types.h"

#define CP_ACP 0
#define CP_UTF8 65001

// inLen -1: the input runs to (and includes) its zero terminator. outLen 0:
// nothing is written, the number of units needed is returned. Returns the
// number of units written, 0 on failure (output too small, unknown code page).
// Undecodable bytes become U+FFFD; never a crash. In 936 every byte that does
// not start a valid sequence (see GbkCharLength) is one undecodable character.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int inLen, WCHAR* out,
                        int outLen);

// Characters the target code page cannot hold become defaultChar's first
// byte ('?' when null) and set *usedDefault. In 936 that is only a lone
// surrogate (and the few private-use characters GB18030 has no form for).
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* in, int inLen, char* out,
                        int outLen, const char* defaultChar, BOOL* usedDefault);

namespace win32 {

// Length in bytes of the code page 936 character at text[i] (see
// gb18030::CharLength). Every routine that steps through program texts steps
// with this, so a quote or separator after a broken lead byte is never
// swallowed.
inline size_t GbkCharLength(std::string_view text, size_t i) { return gb18030::CharLength(text, i); }

// Position of the last single-byte character c in text (a trail byte equal
// to c does not count), npos when there is none.
inline size_t GbkFindLast(std::string_view text, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += GbkCharLength(text, i))
    if (text[i] == c) found = i;
  return found;
}

// The length of the longest start of text that fits maxBytes bytes without
// splitting a character (for fixed-size buffers).
inline size_t GbkFitLength(std::string_view text, size_t maxBytes) {
  size_t n = 0;
  while (n < text.size()) {
    size_t step = GbkCharLength(text, n);
    if (n + step > maxBytes) break;
    n += step;
  }
  return n;
}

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
