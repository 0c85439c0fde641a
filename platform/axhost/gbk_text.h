// Code page 936 <-> UTF-16 for the host's conversions of texts, as the ANSI
// code page conversions of BSTRs do (the win32 stand-in's code page 936).
#pragma once
#include <string>
#include <string_view>

namespace axhost {
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view text);
}  // namespace axhost
