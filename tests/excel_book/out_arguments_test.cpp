// ExcelBook's forwarders that hand results back through out-arguments:
// written, then read back, with distinct values in every position so that
// swapped or dropped arguments show. Literals here are GBK.
#include <gtest/gtest.h>

#include <array>

#include "book_fixture.h"

namespace {

struct OutArguments : Book {};

using Range = std::array<int, 4>;  // first row, last row, first column, last column

// Each range uses distinct numbers in every position, so a swapped or dropped out-argument fails
// the equality.
TEST_F(OutArguments, RangesWrittenAreReadBack) {
  const Range merge{2, 7, 1, 4}, print{3, 11, 0, 5}, named{4, 9, 2, 6};
  ASSERT_TRUE(xl.SetMerge(merge[0], merge[1], merge[2], merge[3]));
  xl.SetPrintArea(print[0], print[1], print[2], print[3]);
  ASSERT_TRUE(xl.SetNamedRange("区域", named[0], named[1], named[2], named[3]));

  Range r{-1, -1, -1, -1};
  // Any cell inside a merged block returns the whole block. A cell outside every block returns
  // false.
  ASSERT_TRUE(xl.GetMerge(5, 3, r[0], r[1], r[2], r[3])) << "a cell inside the merged block";
  EXPECT_EQ(r, merge);
  r = {-1, -1, -1, -1};
  ASSERT_TRUE(xl.PrintArea(r[0], r[1], r[2], r[3]));
  EXPECT_EQ(r, print);
  r = {-1, -1, -1, -1};
  ASSERT_TRUE(xl.GetNamedRange("区域", r[0], r[1], r[2], r[3]));
  EXPECT_EQ(r, named);
  EXPECT_FALSE(xl.GetMerge(0, 0, r[0], r[1], r[2], r[3])) << "outside every merged block";
}

TEST_F(OutArguments, LogicalOutArgumentsTakeBothValues) {
  xl.AutoFilter();
  xl.AutoFilterSetRef(0, 20, 0, 5);
  for (bool descending : {true, false}) {
    ASSERT_TRUE(xl.AutoFilterSetSort(3, descending));
    int column = -1;
    // Starts at the opposite of the expected value, so an out-argument that is never written
    // fails.
    bool seen = !descending;
    ASSERT_TRUE(xl.AutoFilterGetSort(column, seen));
    EXPECT_EQ(column, 3);
    EXPECT_EQ(seen, descending);
  }
  xl.AutoFilterColumn(2);
  for (bool top : {true, false}) {
    xl.FilterColumnSetTop10(7.0, top, 1);
    double value = 0;
    bool seenTop = !top;
    int percent = -1;
    ASSERT_TRUE(xl.FilterColumnGetTop10(value, seenTop, percent));
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(seenTop, top);
    EXPECT_EQ(percent, 1);
  }
}

TEST_F(OutArguments, DateUnpackGivesEveryPart) {
  // Packs year, month, day, hour, minute, second and milliseconds into one value that DateUnpack
  // must split back exactly.
  const double value = xl.DatePack(2020, 4, 20, 13, 5, 9, 250);
  std::array<int, 7> parts{};
  ASSERT_TRUE(xl.DateUnpack(value, parts[0], parts[1], parts[2], &parts[3], &parts[4], &parts[5], &parts[6]));
  EXPECT_EQ(parts, (std::array<int, 7>{2020, 4, 20, 13, 5, 9, 250}));
  int y = 0, m = 0, d = 0;
  // The time pointers default to being left out. Only the date parts are then returned.
  ASSERT_TRUE(xl.DateUnpack(value, y, m, d)) << "the time parts may be left out";
  EXPECT_EQ(y * 10000 + m * 100 + d, 20200420);
}

}  // namespace
