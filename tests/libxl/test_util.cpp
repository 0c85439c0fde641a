/*
 * Gives the tests conversions between UTF-8 and the library's ANSI text, fixture paths, a
 * per-process temporary folder, and a byte builder for BIFF8 records. OneSheetWorkbook lays out a
 * globals stream and one sheet stream with Biff, patches the sheet's offset into the globals, and
 * wraps both with CompoundFile.
 */
#include "test_util.h"

#include "text_codec.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


// Code page 936 as the library reads it (GB18030 with the euro sign in 0x80).
std::string G(const std::string& utf8) { return xl::Utf8ToAnsi(utf8); }
std::string U(const std::string& gbk) { return xl::AnsiToUtf8(gbk); }
// A null pointer from a failed read becomes the text "(null)" for assertion messages.
std::string U(const char* gbk) { return gbk ? U(std::string(gbk)) : std::string("(null)"); }

std::string Fixture(const std::string& name) {
  const char* dir = std::getenv("LIBXL_FIXTURES");
  return std::string(dir ? dir : "fixtures/libxl") + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Made by mkdtemp on the first call only; later calls return the same path, and the folder is
// removed with its contents at exit.
std::string TempDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/libxl-test-XXXXXX";
    dir = mkdtemp(tmpl);
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  return dir;
}

// Little-endian: U16(0x0600) gives the bytes 0x00 then 0x06.
std::string Biff::U16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Biff::U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Biff::F64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
// Writes the two-byte id, the two-byte data length, then the data; returning *this lets calls
// chain.
Biff& Biff::Rec(uint16_t id, const std::string& data) {
  bytes += U16(id) + U16(static_cast<unsigned>(data.size())) + data;
  return *this;
}
Biff& Biff::Bof(uint16_t type) { return Rec(0x0809, U16(0x0600) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(6)); }


std::string OneSheetWorkbook(const std::string& sheetRecords, const std::string& globalRecords) {
  Biff globals;
  globals.Bof(0x0005);
  globals.bytes += globalRecords;
  // BOUNDSHEET: offset patched below, visible worksheet, name "S".
  size_t boundSheetAt = globals.bytes.size() + 4;
  globals.Rec(0x0085, Biff::U32(0) + std::string("\0\0", 2) + std::string("\x01\x00S", 3));
  globals.Eof();
  Biff sheet;
  sheet.Bof(0x0010);
  sheet.bytes += sheetRecords;
  sheet.Eof();
  // The sheet stream follows the globals directly, so its offset is their size, known only after
  // Eof.
  uint32_t offset = static_cast<uint32_t>(globals.bytes.size());
  std::memcpy(&globals.bytes[boundSheetAt], &offset, 4);
  return CompoundFile(globals.bytes + sheet.bytes);
}
