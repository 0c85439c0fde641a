// Pixel size of a PNG, JPEG, GIF or BMP picture from its header.
#pragma once
#include <string>

namespace xl {
bool PictureSize(const std::string& data, int& width, int& height);
}
