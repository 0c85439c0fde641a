/*
 * Encodes bytes as Base64 text in Windows' layout, building it in a std::string that is then
 * copied out, or only measured.
 */
#include "platform/win32/crypt.h"

#include <cstring>
#include <string>

BOOL CryptBinaryToStringA(const BYTE* data, DWORD length, DWORD flags, char* out, DWORD* size) {
  if (!size || (flags & 0xFFFF) != CRYPT_STRING_BASE64 || (!data && length)) return FALSE;
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((length + 2) / 3 * 4 + 2);
  const bool lineBreaks = (flags & CRYPT_STRING_NOCRLF) == 0;
  // Each group of three bytes becomes a 24-bit number split into four 6-bit indexes, and missing
  // bytes give '='. "Ma" is 0x4D6100, which gives "TWE=".
  for (DWORD i = 0; i < length; i += 3) {
    uint32_t n = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < length) n |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < length) n |= data[i + 2];
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += i + 1 < length ? kAlphabet[(n >> 6) & 63] : '=';
    text += i + 2 < length ? kAlphabet[n & 63] : '=';
    // Windows breaks lines every 64 characters unless told not to.
    if (lineBreaks && (text.size() + 2) % 66 == 0) text += "\r\n";
  }
  if (lineBreaks && !text.empty() && text.back() != '\n') text += "\r\n";
  if (!out) {
    *size = static_cast<DWORD>(text.size() + 1);
    return TRUE;
  }
  // If the buffer cannot hold the text and its zero, it is left untouched.
  if (*size < text.size() + 1) return FALSE;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}
