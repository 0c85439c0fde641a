/*
 * Converts text between code page 936 or UTF-8 bytes and UTF-16, for the Windows-style
 * MultiByteToWideChar and WideCharToMultiByte and for the win32 helpers. UTF-8 is decoded and
 * encoded by hand. For 936, iconv's CP936 does the bulk of the work. Each character CP936 refuses
 * is retried alone through a GB18030 converter, and becomes U+FFFD or the default byte when that
 * also fails. Four lazily built converters are shared by the whole process, each behind its own
 * mutex. A CP936 lock is held while the matching GB18030 lock is taken, always in that order.
 */
#include "platform/win32/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/utf.h"

namespace {

// Code pages 0, 1, 3 and 936 all take the GBK path. Any other page except UTF-8 makes the
// Windows-style entry points return 0.
bool IsGbk(UINT cp) { return cp == 0 || cp == 936 || cp == 1 /* CP_OEMCP */ || cp == 3; }

// One converter per direction, reused; iconv descriptors are not thread-safe,
// so each use takes the lock (conversions are short).
struct Converter {
  // cd stays (iconv_t)-1 when iconv_open fails; the GB18030 helpers test for that and fall back to
  // their failure result.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;
  Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
};

Converter& GbkToUtf16Converter() {
  // A function-local static is built on first use, and that construction is thread-safe, so no
  // converter exists until a conversion needs it.
  static Converter c("UTF-16LE", "CP936");
  return c;
}
Converter& Utf16ToGbkConverter() {
  static Converter c("CP936", "UTF-16LE");
  return c;
}
Converter& Gb18030ToUtf16Converter() {
  static Converter c("UTF-16LE", "GB18030");
  return c;
}
Converter& Utf16ToGb18030Converter() {
  static Converter c("GB18030", "UTF-16LE");
  return c;
}

// Decodes by lead byte. A byte that cannot start a sequence gives one U+FFFD and advances one
// byte. A truncated, overlong, surrogate or out-of-range sequence gives one U+FFFD for all the
// bytes read so far; E2 82 41 gives U+FFFD then 'A'.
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
    // C0 80 decodes to cp 0 with len 2, which is below 0x80 and so rejected as overlong.
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (j < len || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // skip the bytes that looked like one character
      continue;
    }
    utf::AppendUtf16(out, cp);
    i += len;
  }
}

// Characters GBK (iconv's CP936) has no code for: the user-defined areas and
// the four-byte forms. One sequence at a time through iconv's GB18030; a
// sequence it cannot decode is one U+FFFD.
void DecodeGb18030Sequence(const char* s, size_t n, std::u16string& out) {
  Converter& c = Gb18030ToUtf16Converter();
  std::lock_guard<std::mutex> guard(c.lock);
  char16_t units[4];
  char* in = const_cast<char*>(s);
  size_t inLeft = n;
  char* o = reinterpret_cast<char*>(units);
  size_t outLeft = sizeof units;
  // Resets the shift state so a previous failed call cannot affect this sequence.
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  // Conversion errors, a missing converter and leftover input (an incomplete sequence) all
  // collapse to a single U+FFFD.
  if (c.cd == reinterpret_cast<iconv_t>(-1) || iconv(c.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    out.push_back(0xFFFD);
    return;
  }
  // The units produced are the bytes iconv wrote, divided by two.
  out.append(units, (sizeof units - outLeft) / 2);
}

void DecodeGbk(const char* s, size_t n, std::u16string& out) {
  Converter& c = GbkToUtf16Converter();
  std::lock_guard<std::mutex> guard(c.lock);
  size_t start = out.size();
  // Room for n+1 units; the final resize trims the string to what was actually written.
  out.resize(start + n + 1);
  char* in = const_cast<char*>(s);
  size_t inLeft = n;
  char* o = reinterpret_cast<char*>(out.data() + start);
  size_t outLeft = (n + 1) * 2;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    // A successful return means all remaining input was converted.
    if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    // Any other error, such as E2BIG, stops decoding and keeps what was converted so far.
    if (errno != EILSEQ && errno != EINVAL) break;
    // Not a GBK character: a valid GB18030 sequence iconv's CP936 lacks, or
    // one invalid byte. Either takes at most one unit per byte, and a
    // surrogate pair needs a four-byte sequence, so the buffer suffices.
    size_t length = win32::GbkCharLength(std::string_view(in, inLeft), 0);
    std::u16string decoded;
    if (length == 1)
      decoded.push_back(0xFFFD);
    else
      DecodeGb18030Sequence(in, length, decoded);
    // Stops rather than overrun the preallocated output.
    if (outLeft < decoded.size() * 2) break;
    std::memcpy(o, decoded.data(), decoded.size() * 2);
    o += decoded.size() * 2, outLeft -= decoded.size() * 2;
    in += length, inLeft -= length;
    // After manually skipping input, the shift state is reset so iconv resumes cleanly at the next
    // byte.
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Trims to the number of char16_t units between the start of this call's output and o.
  out.resize(start + (reinterpret_cast<char16_t*>(o) - (out.data() + start)));
}

// A high surrogate followed by a low one is combined. D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600. A lone surrogate becomes U+FFFD and sets usedDefault.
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
    utf::AppendUtf8(out, cp);
  }
}

// The GB18030 form (two or four bytes) of a character GBK has no code for;
// false when there is none (a lone surrogate).
bool EncodeGb18030(const char16_t* u, size_t units, std::string& out) {
  Converter& c = Utf16ToGb18030Converter();
  std::lock_guard<std::mutex> guard(c.lock);
  char bytes[8];
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(u));
  size_t inLeft = units * 2;
  char* o = bytes;
  size_t outLeft = sizeof bytes;
  // Resets the shift state before each single-character conversion.
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  if (c.cd == reinterpret_cast<iconv_t>(-1) || iconv(c.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0)
    return false;
  out.append(bytes, static_cast<size_t>(o - bytes));
  return true;
}

void EncodeGbk(const char16_t* s, size_t n, std::string& out, char defaultChar, bool& usedDefault) {
  Converter& c = Utf16ToGbkConverter();
  std::lock_guard<std::mutex> guard(c.lock);
  size_t start = out.size();
  // Four bytes per unit at most (a surrogate pair takes four bytes for two).
  out.resize(start + n * 4 + 4);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s));
  size_t inLeft = n * 2;
  char* o = out.data() + start;
  size_t outLeft = n * 4 + 4;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    // Stops when fewer than 4 bytes remain, since a GB18030 form may need all four.
    if ((errno != EILSEQ && errno != EINVAL) || outLeft < 4) break;
    char16_t u;
    std::memcpy(&u, in, 2);
    size_t skip = 2;
    // A high surrogate is taken together with a following low surrogate (4 input bytes); otherwise
    // only its own 2 bytes are retried.
    if (u >= 0xD800 && u <= 0xDBFF && inLeft >= 4) {
      char16_t v;
      std::memcpy(&v, in + 2, 2);
      if (v >= 0xDC00 && v <= 0xDFFF) skip = 4;
    }
    std::string form;
    char16_t units[2];
    std::memcpy(units, in, skip);
    // The unit or pair is retried as GB18030. If that also fails, it becomes defaultChar and is
    // reported through usedDefault.
    if (EncodeGb18030(units, skip / 2, form)) {
      std::memcpy(o, form.data(), form.size());
      o += form.size(), outLeft -= form.size();
    } else {
      *o++ = defaultChar, --outLeft;
      usedDefault = true;
    }
    in += skip, inLeft -= skip;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Cuts off the unused tail of the preallocated buffer.
  out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace

namespace win32 {

// Every code page other than CP_UTF8 is treated as 936 here, unlike MultiByteToWideChar, which
// rejects unknown pages.
std::u16string MultiByteToUtf16(std::string_view text, UINT codePage) {
  std::u16string out;
  if (codePage == CP_UTF8)
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  else
    DecodeGbk(text.data(), text.size(), out);
  return out;
}

// Unconvertible characters become '?'; whether any occurred is not reported.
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
  // With inLen -1 the zero terminator is converted too, so the returned count includes it.
  size_t n = inLen == -1 ? std::strlen(in) + 1 : static_cast<size_t>(inLen);
  std::u16string units;
  if (codePage == CP_UTF8)
    DecodeUtf8(reinterpret_cast<const unsigned char*>(in), n, units);
  else
    DecodeGbk(in, n, units);
  // outLen 0 is a size query; nothing is written.
  if (outLen == 0) return static_cast<int>(units.size());
  // A buffer that is too small or null writes nothing and returns 0.
  if (!out || units.size() > static_cast<size_t>(outLen)) return 0;
  std::memcpy(out, units.data(), units.size() * 2);
  return static_cast<int>(units.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* in, int inLen, char* out, int outLen,
                        const char* defaultChar, BOOL* usedDefault) {
  // Cleared first, so every early failure leaves *usedDefault FALSE.
  if (usedDefault) *usedDefault = FALSE;
  if (!in || inLen == 0 || inLen < -1 || outLen < 0) return 0;
  if (codePage != CP_UTF8 && !IsGbk(codePage)) return 0;
  size_t n = 0;
  // Counts units up to and including the terminating zero.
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
  // For UTF-8, *usedDefault stays FALSE even when a lone surrogate became U+FFFD.
  if (usedDefault && codePage != CP_UTF8) *usedDefault = used ? TRUE : FALSE;
  if (outLen == 0) return static_cast<int>(bytes.size());
  if (!out || bytes.size() > static_cast<size_t>(outLen)) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
