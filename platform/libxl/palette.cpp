/*
 * Converts between the API's colour integers and RGB. A colour is either a palette index or an RGB
 * triple that PackRgb tags in its top byte. PaletteIndex maps a packed colour to the
 * default-palette entry nearest by squared RGB distance.
 */
#include "palette.h"

#include <climits>

namespace xl {
namespace {
// Default palette of indexes 8 to 63.
const unsigned kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
constexpr unsigned kRgbTag = 0xFF000000u;
}  // namespace

int PackRgb(int red, int green, int blue) {
  // Each channel is masked to 8 bits, so PackRgb(300, 1, 2) keeps 44 for red; the tag makes the
  // resulting int negative.
  unsigned v = kRgbTag | (static_cast<unsigned>(red & 0xFF) << 16) | (static_cast<unsigned>(green & 0xFF) << 8) |
               static_cast<unsigned>(blue & 0xFF);
  return static_cast<int>(v);
}

// Any int whose top byte is all ones counts as packed, so -1 reads as RGB 255, 255, 255.
bool IsPackedRgb(int color) { return (static_cast<unsigned>(color) & kRgbTag) == kRgbTag; }

void UnpackColor(int color, int& red, int& green, int& blue) {
  unsigned v = 0;
  // A value that is not packed and lies outside 0 to 63, such as 0x7FFF, leaves v at 0 and gives
  // black.
  if (IsPackedRgb(color)) v = static_cast<unsigned>(color) & 0xFFFFFF;
  else if (color >= 8 && color < 64) v = kPalette[color - 8];
  else if (color >= 0 && color < 8) v = kPalette[color];
  red = static_cast<int>(v >> 16);
  green = static_cast<int>((v >> 8) & 0xFF);
  blue = static_cast<int>(v & 0xFF);
}

int PaletteIndex(int color) {
  if (!IsPackedRgb(color)) return color;
  int r, g, b;
  UnpackColor(color, r, g, b);
  int best = 8, bestDist = INT_MAX;
  for (int i = 0; i < 56; ++i) {
    int pr = static_cast<int>(kPalette[i] >> 16), pg = static_cast<int>((kPalette[i] >> 8) & 0xFF),
        pb = static_cast<int>(kPalette[i] & 0xFF);
    int dist = (pr - r) * (pr - r) + (pg - g) * (pg - g) + (pb - b) * (pb - b);
    // Strict less-than keeps the lowest index on a tie, and the result always lies in 8 to 63.
    if (dist < bestDist) {
      bestDist = dist;
      best = i + 8;
    }
  }
  return best;
}

}  // namespace xl
