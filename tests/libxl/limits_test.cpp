// The load limits, lowered in this build (XL_MAX_LOAD_CELLS, XL_MAX_LOAD_MB)
// so that small files reach them.
#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>

#include "model.h"
#include "test_util.h"

namespace {

using B = Biff;

// Writes the bytes to a temporary .xls, loads it by path with a new book and returns "ok" or the
// book's error message.
std::string LoadMessage(const std::string& bytes) {
  std::string path = TempDir() + "/limits.xls";
  std::ofstream(path, std::ios::binary) << bytes;
  BookHandle book = xlCreateBookCA();
  std::string message = xlBookLoadA(book, path.c_str()) ? "ok" : xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  return message;
}

// A sheet of `rows` rows of 256 blank cells, one MULBLANK record a row.
std::string BlankRows(int rows) {
  B b;
  for (int r = 0; r < rows; ++r) {
    // MULBLANK (0x00BE) data: row, first column 0, one XF index of 0 for each of the 256 columns,
    // then the last column 255.
    std::string d = B::U16(static_cast<unsigned>(r)) + B::U16(0);
    for (int c = 0; c < 256; ++c) d += B::U16(0);
    d += B::U16(255);
    b.Rec(0x00BE, d);
  }
  return b.bytes;
}

TEST(LoadLimits, MoreCellsThanTheLimitFailTheLoad) {
  // Whole rows only: rowsAtLimit * 256 never exceeds kMaxLoadCells, while one more row adds 256
  // cells and always passes it.
  int rowsAtLimit = static_cast<int>(xl::kMaxLoadCells / 256);
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(BlankRows(rowsAtLimit))), "ok");
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(BlankRows(rowsAtLimit + 1))),
            "workbook too large: more than " + std::to_string(xl::kMaxLoadCells) + " cells");
}

TEST(LoadLimits, OneLongSharedStringNamedByManyCellsFailsTheLoad) {
  // A shared string of 8,000 characters: 8 KB in every cell that names it.
  std::string sst = B::U32(0) + B::U32(1) + B::U16(8000) + std::string(1, '\0') + std::string(8000, 'x');
  B globals;
  // The SST data is 4 + 4 + 2 + 1 + 8000 = 8011 bytes, under the 8224-byte record limit, so it
  // fits one record; longer data would go on in a CONTINUE (0x003C) record whose first byte
  // repeats the 8-bit character flag.
  std::string first = sst.substr(0, 8224);
  globals.Rec(0x00FC, first);
  if (sst.size() > first.size()) globals.Rec(0x003C, std::string(1, '\0') + sst.substr(first.size()));
  B cells;
  // Each cell names the 8000-character string, so kMaxLoadBytes / 8000 cells reach the budget and
  // 10 more pass it.
  size_t enough = (xl::kMaxLoadBytes / 8000) + 10;
  // LABELSST (0x00FD) with 100 cells a row: row i / 100, column i % 100, XF 0, shared string 0.
  for (size_t i = 0; i < enough; ++i)
    cells.Rec(0x00FD, B::U16(static_cast<unsigned>(i / 100)) + B::U16(static_cast<unsigned>(i % 100)) + B::U16(0) +
                          B::U32(0));
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(cells.bytes, globals.bytes)),
            "workbook too large: its cells would take more than " + std::to_string(xl::kMaxLoadBytes >> 20) + " MB");
}

// An .xlsx workbook of one text cell with the part `name` (added or
// replaced) of `bytes`; the message of its load.
std::string XlsxWithPart(const char* name, const std::string& bytes) {
  // Saves a fresh one-cell .xlsx through the library, adds or overwrites one part with libzip,
  // then loads the changed file with a new book.
  std::string path = TempDir() + "/limits.xlsx";
  BookHandle book = xlCreateXMLBookCA();
  xlSheetWriteStrA(xlBookAddSheetA(book, "S", 0), 0, 0, "x", 0);
  if (!xlBookSaveA(book, path.c_str())) return xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), 0, &err);
  if (!z) return "cannot open the zip";
  // libzip reads the buffer only at zip_close and, with freep 0, does not free it; bytes lives
  // past that call.
  zip_file_add(z, name, zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_OVERWRITE);
  if (zip_close(z) != 0) return "cannot write the zip";
  book = xlCreateXMLBookCA();
  std::string message = xlBookLoadA(book, path.c_str()) ? "ok" : xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  return message;
}

TEST(LoadLimits, PartsCarriedForTheSaveShareTheBudget) {
  // One carried part of half the budget loads; one byte over the whole budget fails with the
  // message that names the parts.
  EXPECT_EQ(XlsxWithPart("xl/media/blob.bin", std::string(xl::kMaxLoadBytes / 2, 'p')), "ok");
  EXPECT_EQ(XlsxWithPart("xl/media/blob.bin", std::string(xl::kMaxLoadBytes + 1, 'p')),
            "workbook too large: its cells and the parts it carries would take more than " +
                std::to_string(xl::kMaxLoadBytes >> 20) + " MB");
}

TEST(LoadLimits, RunsOfOneRichStringCountAsTheyCome) {
  // One shared string made of `runs` bold runs of the single character x.
  auto sst = [](size_t runs) {
    std::string x = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si>";
    for (size_t i = 0; i < runs; ++i) x += "<r><rPr><b/></rPr><t>x</t></r>";
    return x + "</si></sst>";
  };
  EXPECT_EQ(XlsxWithPart("xl/sharedStrings.xml", sst(100)), "ok");
  // Each run is 30 bytes of XML, so kMaxLoadBytes / 64 runs make less than half the budget in
  // text; the load must still fail with the cells message, which the part's size alone would not
  // cause.
  EXPECT_EQ(XlsxWithPart("xl/sharedStrings.xml", sst(xl::kMaxLoadBytes / 64)),
            "workbook too large: its cells would take more than " + std::to_string(xl::kMaxLoadBytes >> 20) + " MB");
}

}  // namespace
