// A new xls book with one sheet for each test, released afterwards.
#pragma once
#include <gtest/gtest.h>

#include "catalog/excel_book.h"

struct Book : ::testing::Test {
  ExcelBook xl;
  void SetUp() override {
    ASSERT_NE(xl.CreateXlsBook(), 0u);
    ASSERT_NE(xl.AddSheet("表"), 0u);
  }
  void TearDown() override { xl.Release(); }
};
