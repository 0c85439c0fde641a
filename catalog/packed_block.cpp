/*
 * Checks a block's leading little-endian CRC-32 against the bytes after it, then inflates the zlib
 * stream that follows, either whole or only as far as a given number of lines. Both entry points
 * go through CheckedStream first, and both return an empty ByteSet on any failure, so a damaged
 * block looks the same to callers as empty content.
 */
#include "catalog/packed_block.h"

#include <zlib.h>

#include <cstdint>

namespace {

// The zlib stream of a block whose CRC holds; null otherwise.
const unsigned char* CheckedStream(const ByteSet& block) {
  // A block of four bytes or fewer has no stream after its CRC, so it is rejected.
  if (block.size() <= 4) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  uint32_t stored = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  if (crc32(0L, bytes + 4, static_cast<uInt>(block.size() - 4)) != stored) return nullptr;
  return bytes + 4;
}

}  // namespace

ByteSet UnpackBlockStart(const ByteSet& block, size_t lineCount) {
  const unsigned char* stream = CheckedStream(block);
  if (!stream) return {};
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = static_cast<uInt>(block.size() - 4);
  ByteSet out;
  size_t lines = 0, scanned = 0;
  int rc = Z_OK;
  // With lineCount 0 this loop never runs, lines equals lineCount and scanned is 0, so the result
  // is empty.
  while (rc == Z_OK && lines < lineCount) {
    out.resize(z.total_out + 4096);
    z.next_out = reinterpret_cast<unsigned char*>(out.data()) + z.total_out;
    z.avail_out = 4096;
    rc = inflate(&z, Z_NO_FLUSH);
    // Scanning picks up where the previous chunk ended. After the lineCount-th newline, scanned
    // points one past it: lineCount 2 over "a\nb\nc" stops at 4, which keeps "a\nb\n".
    for (; scanned < z.total_out && lines < lineCount; ++scanned)
      if (out[scanned] == '\n') ++lines;
  }
  out.resize(lines == lineCount ? scanned : z.total_out);
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END) return {};
  return out;
}

ByteSet UnpackBlock(const ByteSet& block) {
  const unsigned char* stream = CheckedStream(block);
  if (!stream) return {};
  size_t length = block.size() - 4;

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = static_cast<uInt>(length);
  ByteSet out;
  out.resize(length * 6 + 1024);  // CSV text packs about 5:1
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out >= out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<unsigned char*>(out.data()) + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    // A buffer error while output room is left means the input ran out before the stream end. That
    // case, and any other inflate error, ends the loop and gives an empty result.
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // truncated stream
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  out.resize(produced);
  return out;
}
