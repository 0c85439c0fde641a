// The load limits, lowered in this build (XL_MAX_LOAD_CELLS, XL_MAX_LOAD_MB)
// so that small files reach them.
#include <gtest/gtest.h>

#include <fstream>

#include "model.h"
#include "test_util.h"

namespace {

using B = Biff;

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
    std::string d = B::U16(static_cast<unsigned>(r)) + B::U16(0);
    for (int c = 0; c < 256; ++c) d += B::U16(0);
    d += B::U16(255);
    b.Rec(0x00BE, d);
  }
  return b.bytes;
}

TEST(LoadLimits, MoreCellsThanTheLimitFailTheLoad) {
  int rowsAtLimit = static_cast<int>(xl::kMaxLoadCells / 256);
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(BlankRows(rowsAtLimit))), "ok");
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(BlankRows(rowsAtLimit + 1))),
            "workbook too large: more than " + std::to_string(xl::kMaxLoadCells) + " cells");
}

TEST(LoadLimits, OneLongSharedStringNamedByManyCellsFailsTheLoad) {
  // A shared string of 8,000 characters: 8 KB in every cell that names it.
  std::string sst = B::U32(0) + B::U32(1) + B::U16(8000) + std::string(1, '\0') + std::string(8000, 'x');
  B globals;
  std::string first = sst.substr(0, 8224);
  globals.Rec(0x00FC, first);
  if (sst.size() > first.size()) globals.Rec(0x003C, std::string(1, '\0') + sst.substr(first.size()));
  B cells;
  size_t enough = (xl::kMaxLoadBytes / 8000) + 10;
  for (size_t i = 0; i < enough; ++i)
    cells.Rec(0x00FD, B::U16(static_cast<unsigned>(i / 100)) + B::U16(static_cast<unsigned>(i % 100)) + B::U16(0) +
                          B::U32(0));
  EXPECT_EQ(LoadMessage(OneSheetWorkbook(cells.bytes, globals.bytes)),
            "workbook too large: its cells would take more than " + std::to_string(xl::kMaxLoadBytes >> 20) + " MB");
}

}  // namespace
