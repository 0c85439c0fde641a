// PackedBlock: CRC-32 (little-endian) of the rest, then one zlib stream.
#pragma once
#include "core/text.h"

// The inflated content, or empty when the block is too short, fails its
// CRC or does not inflate.
ByteSet UnpackBlock(const ByteSet& block);
