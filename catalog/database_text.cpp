#include "catalog/database_text.h"

#include <cstdint>
#include <memory>
#include <string>

#include <errno.h>
#include <iconv.h>

#include <vector>

namespace {

struct Tables {
  uint16_t encode[0x10000];  // BMP unit -> GBK code (one byte when < 0x100); 0: not covered
  char16_t decode[0x10000];  // GBK two-byte code or single byte -> unit; 0: not covered
};

// Decodes byte pairs (or single bytes, width 1) with iconv; one unit per
// code, 0 where the code page has no character. Errors are few this way
// round, which keeps the pass short.
std::vector<char16_t> DecodeCodes(iconv_t cd, const std::string& codes, size_t width) {
  std::vector<char16_t> units(codes.size() / width, 0);
  // One output buffer for every pass: a code page has a few thousand holes.
  std::u16string out(units.size(), u'\0');
  size_t done = 0;  // codes consumed so far
  while (done < units.size()) {
    char* inp = const_cast<char*>(codes.data()) + done * width;
    size_t inLeft = codes.size() - done * width;
    size_t room = units.size() - done;
    char* outp = reinterpret_cast<char*>(out.data());
    size_t outLeft = room * 2;
    size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    size_t produced = room - outLeft / 2;
    for (size_t i = 0; i < produced; ++i) units[done + i] = out[i];
    done += produced;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) return std::vector<char16_t>(units.size(), 0);
    ++done;  // the code at the error decodes to nothing
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return units;
}

// The code page's mapping, taken from iconv once. A character that two
// codes decode to is left out of the encoding table (core decides it).
const Tables& CodeTables() {
  static const std::unique_ptr<Tables> tables = [] {
    auto t = std::make_unique<Tables>();
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;  // empty tables: core converts
    std::string pairs;
    std::vector<uint16_t> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        pairs.push_back(static_cast<char>(lead));
        pairs.push_back(static_cast<char>(trail));
        codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
      }
    std::vector<char16_t> units = DecodeCodes(cd, pairs, 2);
    // Bytes that are no lead byte may stand alone (0x80 is the euro sign).
    for (unsigned single : {0x80u, 0xFFu}) {
      codes.push_back(static_cast<uint16_t>(single));
      units.push_back(DecodeCodes(cd, std::string(1, static_cast<char>(single)), 1)[0]);
    }
    iconv_close(cd);

    std::vector<uint8_t> targets(0x10000, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
      char16_t u = units[i];
      if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) continue;
      t->decode[codes[i]] = u;
      if (targets[u] < 2) ++targets[u];
      t->encode[u] = codes[i];
    }
    for (uint32_t u = 0; u < 0x10000; ++u)
      if (targets[u] > 1 || u < 0x80) t->encode[u] = 0;
    return t;
  }();
  return *tables;
}

// Copies the run of ASCII bytes (zero bytes excepted) at p, which reads the
// same in both encodings, and moves p past it; false when p starts none.
inline bool CopyAsciiRun(const unsigned char*& p, const unsigned char* end, std::string& out) {
  const auto* run = p;
  while (run < end && *run != 0 && *run < 0x80) ++run;
  if (run == p) return false;
  out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p));
  p = run;
  return true;
}

bool FastToGbk(std::string_view in, std::string& out) {
  const Tables& t = CodeTables();
  out.clear();
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    if (CopyAsciiRun(p, end, out)) continue;
    unsigned char c = *p;
    uint32_t u;
    if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      u = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      u = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return false;
      p += 3;
    } else {
      return false;  // zero byte, four-byte or malformed sequence
    }
    uint16_t code = t.encode[u];
    if (code == 0) return false;  // not in the code page, or not one-to-one
    if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return true;
}

bool FastToUtf8(std::string_view in, std::string& out) {
  const Tables& t = CodeTables();
  out.clear();
  out.reserve(in.size() + in.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    if (CopyAsciiRun(p, end, out)) continue;
    unsigned char c = *p;
    if (c == 0) return false;
    uint16_t code = c;
    size_t length = 1;
    if (c >= 0x81 && c <= 0xFE) {
      if (end - p < 2) return false;
      code = static_cast<uint16_t>(c << 8 | p[1]);
      length = 2;
    }
    char16_t u = t.decode[code];
    if (u == 0) return false;
    if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    p += length;
  }
  return true;
}

}  // namespace

GbkText DatabaseTextToGbk(std::string_view utf8) {
  std::string out;
  if (FastToGbk(utf8, out)) return out;
  return Utf8ToGbk(std::string(utf8));
}

std::string GbkToDatabaseText(std::string_view gbk) {
  std::string out;
  if (FastToUtf8(gbk, out)) return out;
  return GbkToUtf8(std::string(gbk));
}
