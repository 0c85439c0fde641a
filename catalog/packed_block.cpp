#include "catalog/packed_block.h"

#include <zlib.h>

#include <cstdint>

ByteSet UnpackBlock(const ByteSet& block) {
  if (block.size() <= 4) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  uint32_t stored = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  const unsigned char* stream = bytes + 4;
  size_t length = block.size() - 4;
  if (crc32(0L, stream, static_cast<uInt>(length)) != stored) return {};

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
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // truncated stream
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  out.resize(produced);
  return out;
}
