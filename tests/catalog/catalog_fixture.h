// A fresh ProgramState and catalog database per test, with the program
// folder in a temporary folder (the log goes there).
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <string>

#include "catalog/catalog_database.h"
#include "catalog/csv_table.h"
#include "core/program_state.h"
#include "core/text.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace catalog_test {

// Texts in failure messages are shown as UTF-8.
inline std::string Show(const std::string& gbk) { return GbkToUtf8(gbk); }

// A block as the build packs it: CRC-32 LE of the stream, then the stream.
inline std::string PackBytes(const std::string& content) {
  uLongf size = compressBound(content.size());
  std::string stream(size, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
            content.size(), Z_DEFAULT_COMPRESSION);
  stream.resize(size);
  uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(stream.data()), stream.size());
  std::string block(4, '\0');
  for (int i = 0; i < 4; ++i) block[i] = static_cast<char>(crc >> (8 * i));
  return block + stream;
}

// A block of CSV text written here as GBK (the blocks hold UTF-8).
inline std::string PackBlock(const std::string& gbkCsv) { return PackBytes(GbkToUtf8(gbkCsv)); }

class CatalogTest : public testing::Test {
 protected:
  void SetUp() override {
    win32::SetProgramFolderForTesting(win32::WindowsPath(folder_.path()));
    g_state = new ProgramState();
  }
  void TearDown() override {
    if (g_state->catalogDatabase) sqlite3_close(g_state->catalogDatabase);
    delete g_state;
    g_state = nullptr;
    win32::SetProgramFolderForTesting("");
  }
  // An empty database with the csv module, without the built-in tables.
  void OpenEmptyDatabase() {
    sqlite3_open_v2(":memory:", &g_state->catalogDatabase, SQLITE_OPEN_READWRITE, nullptr);
    RegisterCsvModule(g_state->catalogDatabase);
  }
  void Run(const std::string& sql) {
    GbkText error;
    ASSERT_TRUE(RunCatalogStatement(sql, error)) << Show(sql.substr(0, 200)) << ": " << Show(error);
  }
  // Column 1 of every data row.
  std::vector<std::string> Column(const std::string& sql) {
    QueryTable t = QueryCatalog(sql);
    std::vector<std::string> out;
    for (int r = 2; r <= t.rows; ++r) out.push_back(t.At(r, 1));
    return out;
  }
  int Count(const std::string& table) {
    QueryTable t = QueryCatalog("select count(*) from " + table);
    return t.rows == 2 ? std::stoi(t.At(2, 1)) : -1;
  }

  testing_support::TempFolder folder_;
};

}  // namespace catalog_test
