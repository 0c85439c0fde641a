// PackedBlock: CRC-32 (little-endian) of the rest, then one zlib stream.
#pragma once
#include "core/text.h"

// The inflated content, or empty when the block is too short, fails its
// CRC or does not inflate.
ByteSet UnpackBlock(const ByteSet& block);

// The first lineCount lines of the inflated content (each with its line
// end), or all of it when it has fewer; empty when UnpackBlock would be
// empty for a short or damaged block. Inflates no further than needed.
ByteSet UnpackBlockStart(const ByteSet& block, size_t lineCount);
