#include "text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace xl {
namespace {

// One converter per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; an input unit that cannot be converted (unitSize bytes)
  // becomes `replacement`.
  std::string Run(const char* in, size_t inLen, size_t unitSize, const char* replacement) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(inLen * 2 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {  // EILSEQ or EINVAL: replace one unit and go on
        size_t skip = unitSize <= srcLeft ? unitSize : srcLeft;
        // A UTF-16 surrogate pair counts as one character.
        if (unitSize == 2 && srcLeft >= 4) {
          uint16_t u = static_cast<uint8_t>(src[0]) | (static_cast<uint8_t>(src[1]) << 8);
          if (u >= 0xD800 && u < 0xDC00) skip = 4;
        }
        src += skip;
        srcLeft -= skip;
        size_t rl = std::strlen(replacement);
        if (out.size() - used < rl + 8) out.resize(out.size() * 2 + rl);
        std::memcpy(out.data() + used, replacement, rl);
        used += rl;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& Utf16ToGbkConv() {
  thread_local Converter c("CP936", "UTF-16LE");
  return c;
}

bool IsAscii(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

}  // namespace

// GBK bytes of one UTF-16 unit, found through iconv once and then kept:
// workbooks repeat the same few thousand characters many times.
uint16_t GbkOfUnit(char16_t u) {
  thread_local std::vector<uint16_t> table(65536, 0);  // 0: not looked up yet
  uint16_t& slot = table[u];
  if (slot == 0) {
    char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    std::string out = Utf16ToGbkConv().Run(in, 2, 2, "?");
    if (out.size() == 1) slot = static_cast<uint8_t>(out[0]);
    else if (out.size() == 2) slot = static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
    else slot = '?';
  }
  return slot;
}

std::string Utf16LeBytesToGbk(const uint8_t* bytes, size_t count) {
  std::string s;
  s.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    char16_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (u < 0x80) {
      s.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      char16_t low = static_cast<char16_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) ++i;  // a character beyond GBK
      s.push_back('?');
      continue;
    }
    uint16_t g = u >= 0xD800 && u < 0xE000 ? static_cast<uint16_t>('?') : GbkOfUnit(u);
    if (g > 0xFF) s.push_back(static_cast<char>(g >> 8));
    s.push_back(static_cast<char>(g & 0xFF));
  }
  return s;
}

std::string Utf16ToGbk(const char16_t* text, size_t count) {
  std::string le(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) {
    le[2 * i] = static_cast<char>(text[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return Utf16LeBytesToGbk(reinterpret_cast<const uint8_t*>(le.data()), count);
}

std::string Latin1ToGbk(const uint8_t* bytes, size_t count) {
  if (IsAscii(bytes, count)) return std::string(reinterpret_cast<const char*>(bytes), count);
  std::string le(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) le[2 * i] = static_cast<char>(bytes[i]);
  return Utf16ToGbkConv().Run(le.data(), le.size(), 2, "?");
}

std::u16string GbkToUtf16(std::string_view gbk) {
  if (IsAscii(reinterpret_cast<const uint8_t*>(gbk.data()), gbk.size()))
    return std::u16string(gbk.begin(), gbk.end());
  thread_local Converter c("UTF-16LE", "CP936");
  std::string le = c.Run(gbk.data(), gbk.size(), 1, "?\0");
  std::u16string out(le.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(le[2 * i]) | (static_cast<uint8_t>(le[2 * i + 1]) << 8));
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(reinterpret_cast<const uint8_t*>(gbk.data()), gbk.size())) return std::string(gbk);
  thread_local Converter c("UTF-8", "CP936");
  return c.Run(gbk.data(), gbk.size(), 1, "?");
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
  thread_local Converter c("CP936", "UTF-8");
  return c.Run(utf8.data(), utf8.size(), 1, "?");
}

std::string CodePageToGbk(int codePage, std::string_view text) {
  if (IsAscii(reinterpret_cast<const uint8_t*>(text.data()), text.size())) return std::string(text);
  if (codePage == 936 || codePage == 0) return std::string(text);
  if (codePage == 1200) return Latin1ToGbk(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string from = codePage == 32769 ? std::string("CP1252") : "CP" + std::to_string(codePage);
  iconv_t probe = iconv_open("CP936", from.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  iconv_close(probe);
  Converter c("CP936", from.c_str());
  return c.Run(text.data(), text.size(), 1, "?");
}

std::string NativePath(const char* gbkPath) {
  if (!gbkPath) return {};
  std::string p = GbkToUtf8(gbkPath);
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  return p;
}

}  // namespace xl
