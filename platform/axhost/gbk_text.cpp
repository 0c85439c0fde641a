#include "gbk_text.h"

#include <iconv.h>

#include <cerrno>

namespace axhost {
namespace {

// Converts with iconv, writing `fallback` for each input unit it cannot
// convert and going on after it.
template <typename In, typename Out>
std::basic_string<Out> Convert(const char* to, const char* from, std::basic_string_view<In> in, Out fallback,
                               size_t (*badLength)(std::basic_string_view<In>, size_t)) {
  std::basic_string<Out> out;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return out;
  size_t pos = 0;
  char buffer[1024];
  while (pos < in.size()) {
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data() + pos));
    size_t srcLeft = (in.size() - pos) * sizeof(In);
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    int err = errno;
    out.append(reinterpret_cast<const Out*>(buffer), (dst - buffer) / sizeof(Out));
    pos = in.size() - srcLeft / sizeof(In);
    if (rc != (size_t)-1) break;
    if (err == E2BIG) continue;
    out.push_back(fallback);
    pos += badLength(in, pos);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

size_t BadUtf16(std::u16string_view in, size_t pos) {
  bool pair = in[pos] >= 0xD800 && in[pos] < 0xDC00 && pos + 1 < in.size() && in[pos + 1] >= 0xDC00 &&
              in[pos + 1] < 0xE000;
  return pair ? 2 : 1;
}

size_t BadGbk(std::string_view in, size_t pos) {
  return static_cast<unsigned char>(in[pos]) >= 0x81 && pos + 1 < in.size() ? 2 : 1;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  return Convert<char, char16_t>("UTF-16LE", "CP936", gbk, u'?', BadGbk);
}

std::string Utf16ToGbk(std::u16string_view text) {
  return Convert<char16_t, char>("CP936", "UTF-16LE", text, '?', BadUtf16);
}

}  // namespace axhost
