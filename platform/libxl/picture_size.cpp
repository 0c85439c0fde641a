/*
 * Reads a picture's pixel width and height from its header, telling PNG, GIF, BMP and JPEG apart
 * by their leading bytes; any other data returns false with both set to 0.
 */
#include "picture_size.h"

#include <cstdint>

namespace xl {

bool PictureSize(const std::string& d, int& width, int& height) {
  width = height = 0;
  // A read past the end gives 0, so the multi-byte readers never index outside d.
  auto u8 = [&](size_t i) -> unsigned { return i < d.size() ? static_cast<unsigned char>(d[i]) : 0u; };
  auto be16 = [&](size_t i) { return (u8(i) << 8) | u8(i + 1); };
  auto be32 = [&](size_t i) { return (be16(i) << 16) | be16(i + 2); };
  auto le16 = [&](size_t i) { return u8(i) | (u8(i + 1) << 8); };
  auto le32 = [&](size_t i) { return le16(i) | (le16(i + 2) << 16); };
  if (d.size() >= 24 && u8(0) == 0x89 && d.compare(1, 3, "PNG") == 0) {
    width = static_cast<int>(be32(16));
    height = static_cast<int>(be32(20));
    return true;
  }
  if (d.size() >= 10 && d.compare(0, 3, "GIF") == 0) {
    width = static_cast<int>(le16(6));
    height = static_cast<int>(le16(8));
    return true;
  }
  if (d.size() >= 26 && d.compare(0, 2, "BM") == 0) {
    width = static_cast<int>(le32(18));
    height = static_cast<int>(static_cast<int32_t>(le32(22)));
    // BMP heights are signed, and a negative one (rows stored top-down) is made positive.
    if (height < 0) height = -height;
    return true;
  }
  if (d.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    size_t i = 2;
    // Walks the JPEG segments after the start marker, skipping repeated 0xFF fill bytes one at a
    // time.
    while (i + 9 < d.size()) {
      if (u8(i) != 0xFF) return false;
      unsigned marker = u8(i + 1);
      if (marker == 0xFF) { ++i; continue; }
      size_t len = be16(i + 2);
      // Frame markers C0 to CF, except C4, C8 and CC, hold the height and then the width after the
      // length and precision bytes.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        height = static_cast<int>(be16(i + 5));
        width = static_cast<int>(be16(i + 7));
        return true;
      }
      if (len < 2) return false;
      i += 2 + len;
    }
  }
  return false;
}

}  // namespace xl
