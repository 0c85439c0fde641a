#include "platform/win32/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

bool IsGbk(UINT cp) { return cp == 0 || cp == 936 || cp == 1 /* CP_OEMCP */ || cp == 3; }

// One converter per direction, reused; iconv descriptors are not thread-safe,
// so each use takes the lock (conversions are short).
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;
  Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
};

Converter& GbkToUtf16Converter() {
  static Converter c("UTF-16LE", "CP936");
  return c;
}
Converter& Utf16ToGbkConverter() {
  static Converter c("CP936", "UTF-16LE");
  return c;
}

void DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j < len && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (j < len || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // skip the bytes that looked like one character
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}

void DecodeGbk(const char* s, size_t n, std::u16string& out) {
  Converter& c = GbkToUtf16Converter();
  std::lock_guard<std::mutex> guard(c.lock);
  size_t start = out.size();
  out.resize(start + n + 1);
  char* in = const_cast<char*>(s);
  size_t inLeft = n;
  char* o = reinterpret_cast<char*>(out.data() + start);
  size_t outLeft = (n + 1) * 2;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      // An undecodable byte (or a lead byte cut off at the end): one '?' per byte.
      if (outLeft < 2) break;
      char16_t q = u'?';
      std::memcpy(o, &q, 2);
      o += 2, outLeft -= 2;
      ++in, --inLeft;
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  out.resize(start + (reinterpret_cast<char16_t*>(o) - (out.data() + start)));
}

void EncodeUtf8(const char16_t* s, size_t n, std::string& out, bool& usedDefault) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
      usedDefault = true;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

void EncodeGbk(const char16_t* s, size_t n, std::string& out, char defaultChar, bool& usedDefault) {
  Converter& c = Utf16ToGbkConverter();
  std::lock_guard<std::mutex> guard(c.lock);
  size_t start = out.size();
  out.resize(start + n * 2 + 4);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s));
  size_t inLeft = n * 2;
  char* o = out.data() + start;
  size_t outLeft = n * 2 + 4;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    if ((errno == EILSEQ || errno == EINVAL) && outLeft > 0) {
      // Unmappable: the default character, once per character (a surrogate
      // pair is one character).
      char16_t u;
      std::memcpy(&u, in, 2);
      size_t skip = 2;
      if (u >= 0xD800 && u <= 0xDBFF && inLeft >= 4) {
        char16_t v;
        std::memcpy(&v, in + 2, 2);
        if (v >= 0xDC00 && v <= 0xDFFF) skip = 4;
      }
      *o++ = defaultChar, --outLeft;
      usedDefault = true;
      in += skip, inLeft -= skip;
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  out.resize(o - out.data());
}

}  // namespace

namespace win32 {

std::u16string MultiByteToUtf16(std::string_view text, UINT codePage) {
  std::u16string out;
  if (codePage == CP_UTF8)
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  else
    DecodeGbk(text.data(), text.size(), out);
  return out;
}

std::string Utf16ToMultiByte(std::u16string_view text, UINT codePage) {
  std::string out;
  bool used = false;
  if (codePage == CP_UTF8)
    EncodeUtf8(text.data(), text.size(), out, used);
  else
    EncodeGbk(text.data(), text.size(), out, '?', used);
  return out;
}

}  // namespace win32

int MultiByteToWideChar(UINT codePage, DWORD, const char* in, int inLen, WCHAR* out, int outLen) {
  if (!in || inLen == 0 || inLen < -1 || outLen < 0) return 0;
  if (codePage != CP_UTF8 && !IsGbk(codePage)) return 0;
  size_t n = inLen == -1 ? std::strlen(in) + 1 : static_cast<size_t>(inLen);
  std::u16string units;
  if (codePage == CP_UTF8)
    DecodeUtf8(reinterpret_cast<const unsigned char*>(in), n, units);
  else
    DecodeGbk(in, n, units);
  if (outLen == 0) return static_cast<int>(units.size());
  if (!out || units.size() > static_cast<size_t>(outLen)) return 0;
  std::memcpy(out, units.data(), units.size() * 2);
  return static_cast<int>(units.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* in, int inLen, char* out, int outLen,
                        const char* defaultChar, BOOL* usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (!in || inLen == 0 || inLen < -1 || outLen < 0) return 0;
  if (codePage != CP_UTF8 && !IsGbk(codePage)) return 0;
  size_t n = 0;
  if (inLen == -1) {
    while (in[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(inLen);
  }
  std::string bytes;
  bool used = false;
  if (codePage == CP_UTF8)
    EncodeUtf8(in, n, bytes, used);
  else
    EncodeGbk(in, n, bytes, defaultChar && *defaultChar ? *defaultChar : '?', used);
  if (usedDefault && codePage != CP_UTF8) *usedDefault = used ? TRUE : FALSE;
  if (outLen == 0) return static_cast<int>(bytes.size());
  if (!out || bytes.size() > static_cast<size_t>(outLen)) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
