// Conversions between the encodings workbook files use and the GBK texts of
// the interface. Characters GBK cannot hold become "?", as on Windows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

std::string Utf16ToGbk(const char16_t* text, size_t count);
std::string Utf16LeBytesToGbk(const uint8_t* bytes, size_t count);  // count in characters
std::string Latin1ToGbk(const uint8_t* bytes, size_t count);
std::u16string GbkToUtf16(std::string_view gbk);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
// 8-bit text of a BIFF5 file in its code page.
std::string CodePageToGbk(int codePage, std::string_view text);
// A GBK path as the program gives it ("\" separators) as a UTF-8 Linux path.
std::string NativePath(const char* gbkPath);

}  // namespace xl
