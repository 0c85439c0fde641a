// Stepping through code page 936 text (GB18030 forms), shared by the
// program's code page calls and the workbook library, which must not link
// the program's libraries: header only.
#pragma once
#include <cstddef>
#include <string_view>

namespace gb18030 {

// Length in bytes of the character at text[i]: 2 for a lead byte 0x81-0xFE
// with a trail 0x40-0xFE other than 0x7F, 4 for the form lead, 0x30-0x39,
// lead, 0x30-0x39, and 1 for anything else (an ASCII byte, the euro sign
// 0x80, or a byte that starts no valid sequence). A broken lead byte is one
// byte, so a quote or separator after it is never swallowed.
inline size_t CharLength(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = at(i);
  if (c < 0x81 || c > 0xFE || i + 1 >= text.size()) return 1;
  unsigned char t = at(i + 1);
  if (t >= 0x40 && t <= 0xFE && t != 0x7F) return 2;
  if (t >= 0x30 && t <= 0x39 && i + 3 < text.size() && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE &&
      at(i + 3) >= 0x30 && at(i + 3) <= 0x39)
    return 4;
  return 1;
}

}  // namespace gb18030
