// File names on Linux are bytes, the program's texts are characters. A name
// that is not valid UTF-8 (a folder unpacked from a Windows archive keeps
// its GBK bytes, say) still goes through the texts and back unchanged: each
// byte that is not part of a valid UTF-8 sequence stands in the text as one
// private-use character, U+EF00 plus the byte (U+EF80-U+EFFF), which code
// page 936 holds in its four-byte form. Valid UTF-8 names are untouched.
//
// Shared by the program's path calls, the viewer control and the workbook
// library (header only: the library must not link the program's libraries).
#pragma once
#include <string>
#include <string_view>

namespace nativename {

// Length of the valid UTF-8 sequence at s[i], 0 when none starts there.
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (!n || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  unsigned char c1 = at(i + 1);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return n;
}

// Whether the sequence at s[i] is one of the byte characters.
inline bool IsByteCharacter(std::string_view s, size_t i) {
  return i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xEE &&
         (static_cast<unsigned char>(s[i + 1]) & 0xFE) == 0xBE && (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

// A file name's bytes as valid UTF-8: a stray byte b becomes U+EF00 + b.
// A name that itself holds one of the byte characters has its three bytes
// escaped too, so that every name comes back as it was.
inline std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = IsByteCharacter(bytes, i) ? 0 : Utf8SequenceLength(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      unsigned char b = static_cast<unsigned char>(bytes[i++]);  // 0x80-0xFF
      out.push_back(static_cast<char>(0xEE));
      out.push_back(static_cast<char>(0xBC | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The reverse: each U+EF80-U+EFFF in UTF-8 text becomes its byte again.
inline std::string UnescapeBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    if (IsByteCharacter(utf8, i)) {
      out.push_back(static_cast<char>(((static_cast<unsigned char>(utf8[i + 1]) & 0x03) << 6) |
                                      (static_cast<unsigned char>(utf8[i + 2]) & 0x3F)));
      i += 3;
    } else {
      out.push_back(utf8[i++]);
    }
  }
  return out;
}

}  // namespace nativename
