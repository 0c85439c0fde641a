// Text inside the workbook model is UTF-8. The ANSI entry points take and give
// code page 936, read as GB18030: Windows' 936 on every GBK character (0x80 is
// the euro sign) and a reversible four-byte form for every other character,
// so no text is lost on the way in or out. Bytes that form no valid sequence
// become U+FFFD, one per byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

bool IsAscii(std::string_view text);
std::string AnsiToUtf8(std::string_view gb18030);
std::string Utf8ToAnsi(std::string_view utf8);
// UTF-16 as BIFF8 stores it; unpaired surrogates become U+FFFD.
std::string Utf16LeBytesToUtf8(const uint8_t* bytes, size_t count);  // count in UTF-16 units
std::string Utf16ToUtf8(const char16_t* text, size_t count);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Latin1ToUtf8(const uint8_t* bytes, size_t count);
// 8-bit text of a BIFF5 file in its code page.
std::string CodePageToUtf8(int codePage, std::string_view text);
// Valid UTF-8 of any bytes (invalid sequences become U+FFFD).
std::string SanitizeUtf8(std::string_view bytes);
// Calls f(codePoint) for each character of UTF-8 text (invalid bytes give U+FFFD).
template <typename F> void ForEachCodePoint(std::string_view u8, F f);
void AppendUtf8(std::string& out, char32_t cp);
// Decodes one character at `i`, advancing it; invalid bytes give U+FFFD.
char32_t NextCodePoint(std::string_view u8, size_t& i);
// An ANSI path as the program gives it ("\" separators) as a UTF-8 Linux path.
std::string NativePath(const char* ansiPath);

template <typename F> void ForEachCodePoint(std::string_view u8, F f) {
  size_t i = 0;
  while (i < u8.size()) f(NextCodePoint(u8, i));
}

}  // namespace xl
