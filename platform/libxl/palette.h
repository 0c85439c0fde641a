// Colours: indexes into the default palette of workbook files, or packed RGB
// values made by xlBookColorPackA.
#pragma once

namespace xl {

int PackRgb(int red, int green, int blue);
bool IsPackedRgb(int color);
void UnpackColor(int color, int& red, int& green, int& blue);
// The palette index (8-63) nearest to a colour; palette indexes pass through.
int PaletteIndex(int color);

}  // namespace xl
