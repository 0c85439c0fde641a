// Crafted workbooks that name the same records many times, or hold more than
// any real workbook, are refused before they take the memory they ask for.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "test_util.h"

namespace {

using B = Biff;

// Globals naming `entries` sheets, the offset of entry i taken from offsets[i]
// (an offset relative to the start of the sheet records that follow).
std::string Workbook(const std::vector<std::string>& sheets, const std::vector<std::pair<int, int>>& entries) {
  // Each entry is a 0x0085 record. The first four bytes of its payload hold the offset, written as
  // zero here and patched once the sheet positions are known.
  B globals;
  globals.Bof(0x0005);
  std::vector<size_t> patch;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The +4 skips the record's id and length, so patch points at the payload's offset field.
    patch.push_back(globals.bytes.size() + 4);
    std::string name = "S" + std::to_string(i);
    globals.Rec(0x0085, B::U32(0) + std::string("\0\0", 2) + static_cast<char>(name.size()) + '\0' + name);
  }
  globals.Eof();
  std::vector<uint32_t> starts;
  // Sheets follow the globals back to back, so sheet k starts at the size of the globals plus the
  // sizes of the sheets before it.
  uint32_t at = static_cast<uint32_t>(globals.bytes.size());
  for (auto& s : sheets) {
    starts.push_back(at);
    at += static_cast<uint32_t>(s.size());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // The relative offset is added modulo 2^32. An offset of -30 therefore points 30 bytes before
    // the first sheet, which lies inside the globals.
    uint32_t offset = starts[static_cast<size_t>(entries[i].first)] + static_cast<uint32_t>(entries[i].second);
    std::memcpy(&globals.bytes[patch[i]], &offset, 4);
  }
  std::string stream = globals.bytes;
  for (auto& s : sheets) stream += s;
  return CompoundFile(stream);
}

// Each record is 14 bytes: a 4-byte header and a 10-byte payload. Cell i sits at row i/200 and
// column i%200, so 154000 cells fill rows 0 to 769, 2,156,000 bytes in all, and each value differs
// with i.
std::string NumberSheet(int cells) {
  B s;
  s.Bof(0x0010);
  for (int i = 0; i < cells; ++i)
    s.Rec(0x027E, B::U16(static_cast<unsigned>(i / 200)) + B::U16(static_cast<unsigned>(i % 200)) + B::U16(0) +
                      B::U32(0x00000002u | (static_cast<uint32_t>(i) << 2)));
  s.Eof();
  return s.bytes;
}

// Picks the XML book for .xlsx names and the binary book otherwise. Only the load is timed, and
// the result is "ok" or the library's error text.
std::string LoadMessage(const std::string& bytes, const char* name, double* seconds = nullptr) {
  std::string path = TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  BookHandle book = std::string(name).ends_with(".xlsx") ? xlCreateXMLBookCA() : xlCreateBookCA();
  auto start = std::chrono::steady_clock::now();
  bool ok = xlBookLoadA(book, path.c_str());
  if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string message = ok ? "ok" : xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  return message;
}

TEST(Bounds, SheetEntriesThatShareOrOverlapRecordsAreRefused) {
  std::string big = NumberSheet(154000);
  // Here 1000 entries all start at the same sheet, which would describe 154 million cells in all.
  // The time the refusal took is recorded as a test property.
  std::vector<std::pair<int, int>> shared(1000, {0, 0});
  double seconds = 0;
  EXPECT_EQ(LoadMessage(Workbook({big}, shared), "shared.xls", &seconds),
            "damaged file: two sheet entries share the same records");
  RecordProperty("shared_sheet_refusal_ms", static_cast<int>(seconds * 1000));
  std::printf("1,000 entries sharing one sheet of 154,000 cells refused in %.0f ms\n", seconds * 1000);

  // Below, 20 + 14 * 9 = 146 steps past the 20 bytes counted for the opening record and past nine
  // 14-byte number records, which is where the tenth record begins.
  std::string small = NumberSheet(50);
  // The second entry starts inside the first sheet, at its tenth record.
  EXPECT_EQ(LoadMessage(Workbook({small}, {{0, 0}, {0, 20 + 14 * 9}}), "overlap.xls"),
            "damaged file: sheet records overlap another sheet's");
  // An entry pointing back into the globals.
  EXPECT_EQ(LoadMessage(Workbook({small}, {{0, -30}}), "globals.xls"),
            "damaged file: a sheet entry points into the workbook globals");
  // Sheets one after the other load as before.
  EXPECT_EQ(LoadMessage(Workbook({small, small}, {{0, 0}, {1, 0}}), "two.xls"), "ok");
}

// Builds the zip at a fixed temp path, removed first so nothing from an earlier run stays in it.
// The buffers are added without copying and are read at zip_close, while parts is still alive.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string path = TempDir() + "/parts.zip";
  std::remove(path.c_str());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (auto& [name, data] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(z);
  return ReadFile(path);
}

TEST(Bounds, XlsxSheetsSharingOnePartAreRefused) {
  std::string sheets, rels;
  // All three relationships target sheet1.xml, the only worksheet part in the package.
  for (int i = 1; i <= 3; ++i) {
    sheets += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
              std::to_string(i) + "\"/>";
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/>";
  }
  std::string bytes = Zip({
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" + sheets +
           "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"},
  });
  EXPECT_EQ(LoadMessage(bytes, "shared.xlsx"), "damaged file: two sheets share the part xl/worksheets/sheet1.xml");
}

}  // namespace
