/*
 * Converts text between UTF-8, which the model uses, and code page 936 (GB18030), UTF-16, Latin-1
 * and other code pages reached through iconv. GB18030 goes through tables built on first use from
 * the system's converter. Two-byte codes and the four-byte codes of the BMP come from these
 * tables, while supplementary characters are computed arithmetically in both directions. Invalid
 * or unmappable input becomes U+FFFD, or '?' when there is no converter, so no conversion fails.
 */
#include "text_codec.h"

#include "../native_name.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// Relative: the library's targets do not have the source root on their path.
#include "../gb18030.h"
#include "../utf.h"

namespace xl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code page 936 tables, built once from the system's GB18030 converter: the
// two-byte codes, and the four-byte codes of the Basic Multilingual Plane
// (characters beyond it follow a formula).
struct Gb18030Tables {
  // This holds 126 lead bytes (0x81 to 0xFE) by 191 trail bytes (0x40 to 0xFE); the 0x7F slots
  // stay 0 because 0x7F is never a trail byte.
  std::array<char16_t, 126 * 191> twoByte{};  // (lead - 0x81, trail - 0x40) -> character, 0: none
  std::vector<char16_t> fourByte;            // linear four-byte index -> character, 0: none
  std::vector<uint32_t> encode;              // BMP character -> bytes (1, 2 or 4, big end first), 0: none
  std::vector<uint8_t> encodeLength;
};

constexpr uint32_t kFourByteBmpCount = 39420;  // 0x81308130 .. 0x8431A439

uint32_t FourByteIndex(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  // Mixed-radix index with digits of 10, 126 and 10: 81 30 81 30 gives 0, 81 30 81 31 gives 1, 81
  // 30 82 30 gives 10, and 81 31 81 30 gives 1260.
  return ((static_cast<uint32_t>(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

const Gb18030Tables& Tables() {
  static std::unique_ptr<Gb18030Tables> tables;
  static std::once_flag once;
  // call_once lets the first caller on any thread build the tables while the others wait; after
  // that the tables are only read.
  std::call_once(once, [] {
    auto t = std::make_unique<Gb18030Tables>();
    t->fourByte.assign(kFourByteBmpCount, 0);
    t->encode.assign(0x10000, 0);
    t->encodeLength.assign(0x10000, 0);
    iconv_t cd = iconv_open("GB18030", "UTF-32LE");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      // ASCII and surrogates are skipped. Each code point is sent alone as four UTF-32LE bytes,
      // with the converter reset first so that one refusal cannot affect the next.
      for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF), 0, 0};
        char out[8];
        char* src = in;
        size_t srcLeft = 4;
        char* dst = out;
        size_t dstLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A code point the converter refuses keeps length 0, and AppendAnsi later writes it as
        // U+FFFD.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) continue;
        size_t n = sizeof out - dstLeft;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(out);
        if (n == 2 && b[0] >= 0x81 && b[0] <= 0xFE && b[1] >= 0x40 && b[1] <= 0xFE && b[1] != 0x7F) {
          t->twoByte[(b[0] - 0x81) * 191 + (b[1] - 0x40)] = static_cast<char16_t>(cp);
          t->encode[cp] = (static_cast<uint32_t>(b[0]) << 8) | b[1];
          t->encodeLength[cp] = 2;
        } else if (n == 4 && b[0] >= 0x81 && b[0] <= 0x84 && b[1] >= 0x30 && b[1] <= 0x39 && b[2] >= 0x81 &&
                   b[2] <= 0xFE && b[3] >= 0x30 && b[3] <= 0x39) {
          uint32_t index = FourByteIndex(b[0], b[1], b[2], b[3]);
          if (index < kFourByteBmpCount) t->fourByte[index] = static_cast<char16_t>(cp);
          t->encode[cp] = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
          t->encodeLength[cp] = 4;
        }
      }
      iconv_close(cd);
    }
    // Windows' 936 keeps the euro sign in one byte; read its two-byte code too.
    t->encode[0x20AC] = 0x80;
    t->encodeLength[0x20AC] = 1;
    // Published only once complete; if iconv_open failed, only the euro entry is filled.
    tables = std::move(t);
  });
  return *tables;
}

void AppendAnsi(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // Supplementary characters are computed as the inverse of the decoding in AnsiToUtf8: U+10000
  // (index 0) becomes 90 30 81 30, and each step of b4 is one code point.
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    uint32_t index = cp - 0x10000;
    uint8_t b4 = static_cast<uint8_t>(0x30 + index % 10);
    index /= 10;
    uint8_t b3 = static_cast<uint8_t>(0x81 + index % 126);
    index /= 126;
    uint8_t b2 = static_cast<uint8_t>(0x30 + index % 10);
    uint8_t b1 = static_cast<uint8_t>(0x90 + index / 10);
    out.push_back(static_cast<char>(b1));
    out.push_back(static_cast<char>(b2));
    out.push_back(static_cast<char>(b3));
    out.push_back(static_cast<char>(b4));
    return;
  }
  const Gb18030Tables& t = Tables();
  // At this point cp exceeds 0xFFFF only above U+10FFFF. Such values, surrogates and unmapped
  // characters are written as the encoding of U+FFFD.
  if (cp > 0xFFFF || t.encodeLength[cp] == 0) cp = kReplacement;
  uint32_t v = t.encode[cp];
  switch (t.encodeLength[cp]) {
    case 1: out.push_back(static_cast<char>(v)); break;
    case 2:
      out.push_back(static_cast<char>(v >> 8));
      out.push_back(static_cast<char>(v & 0xFF));
      break;
    case 4:
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
      break;
    default: out.push_back('?'); break;  // only when the system has no GB18030 converter
  }
}

}  // namespace

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) { utf::AppendUtf8(out, cp); }

// Decodes one UTF-8 character at s[i], where i must be below s.size(), and moves i past it. A
// malformed or truncated sequence yields U+FFFD and advances exactly one byte, so the caller picks
// up again at the next byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = at(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // Leads C0 and C1, which are always overlong, and F5 and up are rejected here; the check on i +
  // extra makes sure every continuation byte exists.
  int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return kReplacement;
  }
  char32_t cp = b & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
  for (int k = 1; k <= extra; ++k) {
    uint8_t c = at(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    char32_t cp = NextCodePoint(bytes, i);
    // A real U+FFFD in the input takes three bytes, so a one-byte step that yields U+FFFD marks a
    // bad byte; valid sequences are copied unchanged.
    if (i - start == 1 && cp == kReplacement) AppendUtf8(out, cp);  // an invalid byte
    else out.append(bytes.substr(start, i - start));
  }
  return out;
}

std::string AnsiToUtf8(std::string_view in) {
  // ASCII is the same in both encodings, so the common case skips the tables.
  if (IsAscii(in)) return std::string(in);
  const Gb18030Tables& t = Tables();
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint8_t>(in[k]); };
  while (i < in.size()) {
    uint8_t b1 = at(i);
    size_t length = gb18030::CharLength(in, i);
    if (b1 < 0x80) {
      out.push_back(static_cast<char>(b1));
      ++i;
      continue;
    }
    if (b1 == 0x80) {  // the euro sign of Windows' 936
      AppendUtf8(out, 0x20AC);
      ++i;
      continue;
    }
    // A zero slot in the table is a code the system converter does not map.
    if (length == 2) {
      char16_t c = t.twoByte[(b1 - 0x81) * 191 + (at(i + 1) - 0x40)];
      AppendUtf8(out, c ? c : kReplacement);
      i += 2;
      continue;
    }
    if (length == 4) {
      uint8_t b2 = at(i + 1), b3 = at(i + 2), b4 = at(i + 3);
      char32_t cp = 0;
      if (b1 <= 0x84) {
        uint32_t index = FourByteIndex(b1, b2, b3, b4);
        cp = index < kFourByteBmpCount ? t.fourByte[index] : 0;
      } else if (b1 >= 0x90 && b1 <= 0xE3) {
        uint32_t index = FourByteIndex(static_cast<uint8_t>(b1 - 0x0F), b2, b3, b4);
        cp = index <= 0xFFFFF ? 0x10000 + index : 0;
      }
      if (cp) {
        AppendUtf8(out, cp);
        i += 4;
        continue;
      }
    }
    // A lead byte without a valid trail: only the lead is lost, the next byte
    // is read again on its own (so a quote after it stays a quote).
    AppendUtf8(out, kReplacement);
    ++i;
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view in) {
  if (IsAscii(in)) return std::string(in);
  std::string out;
  out.reserve(in.size());
  ForEachCodePoint(in, [&](char32_t cp) { AppendAnsi(out, cp); });
  return out;
}

// count is in 16-bit units, so 2 * count bytes are read. A high surrogate followed by a low one is
// joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Any other surrogate is passed
// on alone.
std::string Utf16LeBytesToUtf8(const uint8_t* bytes, size_t count) {
  std::string s;
  s.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      char32_t low = static_cast<char16_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(s, u);
  }
  return s;
}

std::string Utf16ToUtf8(const char16_t* text, size_t count) {
  // Writes the units as little-endian bytes so that surrogate pairing is handled in one place.
  std::string le(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) {
    le[2 * i] = static_cast<char>(text[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return Utf16LeBytesToUtf8(reinterpret_cast<const uint8_t*>(le.data()), count);
}

std::u16string Utf8ToUtf16(std::string_view u8) {
  std::u16string out;
  out.reserve(u8.size());
  ForEachCodePoint(u8, [&](char32_t cp) { utf::AppendUtf16(out, cp); });
  return out;
}

std::string Latin1ToUtf8(const uint8_t* bytes, size_t count) {
  std::string s;
  s.reserve(count);
  for (size_t i = 0; i < count; ++i) AppendUtf8(s, bytes[i]);
  return s;
}

std::string CodePageToUtf8(int codePage, std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  if (codePage == 936) return AnsiToUtf8(text);
  if (codePage == 1200 || codePage == 0)
    return Latin1ToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Code page 1200, code page 0, and any page iconv cannot open are read as Latin-1.
  std::string from = codePage == 32769 || codePage == 367 ? std::string("CP1252") : "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return Latin1ToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Byte by byte stays correct for the single-byte pages; other multi-byte
  // pages go through as a whole, with any byte iconv refuses as U+FFFD.
  std::string out;
  std::string buf(text.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(text.data());
  size_t srcLeft = text.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    if (r != static_cast<size_t>(-1)) break;
    // E2BIG means the output filled buf, which has just been appended, so the loop resumes with an
    // empty buffer.
    if (errno == E2BIG) continue;
    // Any other error writes one input byte as U+FFFD, skips it, and resets the converter's shift
    // state before going on.
    AppendUtf8(out, kReplacement);
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  // Whatever iconv produced leaves here as well-formed UTF-8.
  return SanitizeUtf8(out);
}

std::string NativePath(const char* ansiPath) {
  if (!ansiPath) return {};
  // Bytes of a name that is not UTF-8 come back as they were on disk.
  std::string p = nativename::UnescapeBytes(AnsiToUtf8(ansiPath));
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  return p;
}

}  // namespace xl
