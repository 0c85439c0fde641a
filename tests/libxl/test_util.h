// Helpers of the workbook-library tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compound_file.h"
#include "libxl_api.h"

// GBK from a UTF-8 literal, and back for readable failures.
std::string G(const std::string& utf8);
std::string U(const std::string& gbk);
std::string U(const char* gbk);
// Path of a fixture made by scripts/make_xls_fixtures.py.
std::string Fixture(const std::string& name);
std::string ReadFile(const std::string& path);
// A temporary folder for files the test writes.
std::string TempDir();

// BIFF8 records for hand-made workbook streams.
struct Biff {
  std::string bytes;
  Biff& Rec(uint16_t id, const std::string& data);
  static std::string U16(unsigned v);
  static std::string U32(uint32_t v);
  static std::string F64(double v);
  Biff& Bof(uint16_t type);  // 0x0005 globals, 0x0010 sheet
  Biff& Eof() { return Rec(0x000A, ""); }
};
// A workbook with one sheet "S" whose sheet records are `sheetRecords`
// (between its BOF and EOF) and optional extra global records.
std::string OneSheetWorkbook(const std::string& sheetRecords, const std::string& globalRecords = "");
