// The clipboard as the window tests read and fill it, through the program's
// own clipboard calls.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/text.h"
#include "platform/win32/clipboard.h"

namespace testing_support {

// The CF_TEXT on the clipboard ("" when there is none).
inline GbkText ClipboardText() {
  OpenClipboard(0);
  GbkText text;
  if (HANDLE32 h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) text = p;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

// A 2 x 2 picture of 32 bits as the clipboard holds it: a 40-byte header
// (BI_BITFIELDS), three colour masks, then the pixels.
inline ByteSet Dib(char shade) {
  ByteSet dib(52 + 16, '\0');
  const uint32_t fields[] = {40, 2, 2, 1 | (32u << 16), 3, 16, 0, 0, 0, 0, 0xFF0000, 0xFF00, 0xFF};
  std::memcpy(dib.data(), fields, sizeof fields);
  std::memset(&dib[52], shade, 16);
  return dib;
}

inline void PutDibOnClipboard(const ByteSet& dib) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  std::memcpy(GlobalLock(block), dib.data(), dib.size());
  GlobalUnlock(block);
  OpenClipboard(0);
  EmptyClipboard();
  SetClipboardData(CF_DIB, block);
  CloseClipboard();
}

}  // namespace testing_support
