// Catalog start-up costs on the csv tables, each next to the same work on
// SQLite's own tables (CREATE TABLE + INSERT of rows split from the same
// CSV texts before the timing starts; the splitting is the bench's own):
//   load      LoadCatalogDatabase, which leaves the 71,553-row resource
//             index unread, against the native atlas and category tables;
//             and the load with the resource index read once (count(*))
//             against the native load of all three tables
//   import    ImportUserWorkbook of a 20-sheet workbook, 2,000-row Sheet1
//   tree      the system tree with one binding lookup per atlas; the native
//             tables have the three indexes of the equality columns the
//             tree looks up (the csv tables index those columns themselves,
//             at their first lookup)
//   search    select * from downsearch where title like '%G101%', also as
//             the first statement that reads the resource index
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/builtin_blocks.h"
#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "catalog/packed_block.h"
#include "catalog/sheet_table.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"
#include "platform/win32/module.h"

#include "catalog/excel_book.h"

namespace {

int NoItem(uint32_t, const GbkText&, int) {
  static int next = 0;
  return ++next;
}
void NoText(uint32_t, int, const char16_t*, const GbkText&) {}
const TreeItemSink kNoKit = {NoItem, NoText};

void FreshState() {
  if (g_state) {
    if (g_state->catalogDatabase) sqlite3_close(g_state->catalogDatabase);
    delete g_state;
  }
  g_state = new ProgramState();
  g_state->editionLabel = "建筑";
}

// Records of a CSV text whose fields hold no quotes, line breaks or commas.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> row;
    size_t f = pos;
    for (;;) {
      size_t comma = text.find(',', f);
      if (comma == std::string::npos || comma > end) comma = end;
      std::string field = text.substr(f, comma - f);
      if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
      row.push_back(field);
      if (comma == end) break;
      f = comma + 1;
    }
    rows.push_back(std::move(row));
    pos = end + 2;
  }
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

// One of SQLite's own tables with rows split from a CSV text (UTF-8), the
// first row naming the columns.
void CreateNativeTable(sqlite3* db, const std::string& name, const Rows& rows) {
  if (rows.empty()) return;
  std::string create = "CREATE TABLE \"" + name + "\"(";
  std::string insert = "INSERT INTO \"" + name + "\" VALUES(";
  for (size_t c = 0; c < rows[0].size(); ++c) {
    create += (c ? ",\"" : "\"") + rows[0][c] + "\" TEXT";
    insert += c ? ",?" : "?";
  }
  sqlite3_exec(db, ("DROP TABLE IF EXISTS \"" + name + "\"").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
  for (size_t r = 1; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[0].size(); ++c)
      sqlite3_bind_text(stmt, static_cast<int>(c + 1), c < rows[r].size() ? rows[r][c].c_str() : "", -1, SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The built-in tables' rows, split once per process.
const Rows& AtlasRows() {
  static const Rows rows = SplitCsv(UnpackBlock(ArchitectureAtlasBlock()));
  return rows;
}
const Rows& CategoryRows() {
  static const Rows rows = SplitCsv(UnpackBlock(ArchitectureCategoryBlock()));
  return rows;
}
const Rows& ResourceIndexRows() {
  static const Rows rows = SplitCsv(UnpackBlock(ResourceIndexBlock()));
  return rows;
}

// withResourceIndex: also the 71,553-row resource index.
sqlite3* LoadNativeDatabase(bool withResourceIndex = true) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  CreateNativeTable(db, "architecture", AtlasRows());
  CreateNativeTable(db, "architecture_cate", CategoryRows());
  if (withResourceIndex) CreateNativeTable(db, "downsearch", ResourceIndexRows());
  return db;
}

// A Sheet1 of 2,000 binding rows, with every built-in atlas among them.
std::string BindingCsvGbk() {
  std::string csv = "\"id\",\"code\",\"title\",\"图集所在文件夹\",\"文件名\"\r\n";
  for (int i = 0; i < 2000; ++i) {
    std::string id = std::to_string(101 + i);
    csv += "\"" + id + "\",\"C" + id + "\",\"图集" + id + "\",\"\\图集\",\"" + id + ".pdf\"\r\n";
  }
  return csv;
}

// The first load of the process, as at program start (tables built once).
void BM_FirstLoadCatalogDatabase(benchmark::State& state) {
  for (auto _ : state) {
    FreshState();
    LoadCatalogDatabase();
  }
}
BENCHMARK(BM_FirstLoadCatalogDatabase)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadCatalogDatabase(benchmark::State& state) {
  for (auto _ : state) {
    FreshState();
    LoadCatalogDatabase();
  }
  state.SetLabel("resource index unread");
}
BENCHMARK(BM_LoadCatalogDatabase)->Unit(benchmark::kMillisecond);

// The load, then the resource index read once, as the first search reads it.
void BM_LoadCatalogDatabaseAndReadResourceIndex(benchmark::State& state) {
  int rows = 0;
  for (auto _ : state) {
    FreshState();
    LoadCatalogDatabase();
    rows = std::stoi(QueryCatalog("select count(*) from downsearch").At(2, 1));
  }
  state.counters["downsearch"] = rows;
}
BENCHMARK(BM_LoadCatalogDatabaseAndReadResourceIndex)->Unit(benchmark::kMillisecond);

// Arg 0: the atlas and category tables (as the csv load reads them); arg 1:
// with the resource index too.
void BM_LoadNativeTables(benchmark::State& state) {
  bool withResourceIndex = state.range(0) == 1;
  // Split before the timing.
  AtlasRows();
  CategoryRows();
  if (withResourceIndex) ResourceIndexRows();
  for (auto _ : state) {
    sqlite3* db = LoadNativeDatabase(withResourceIndex);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetLabel(withResourceIndex ? "with the resource index" : "atlas and category tables");
}
BENCHMARK(BM_LoadNativeTables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The program folder of the benchmark: a temporary folder with the workbook.
void PlaceBenchWorkbook() {
  std::string folder = (std::filesystem::temp_directory_path() / "quillet-catalog-bench").string();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(BENCH_WORKBOOK, win32::NativePath(win32::WindowsPath(folder) + "\\建筑.xls"),
                             std::filesystem::copy_options::overwrite_existing);
  win32::SetProgramFolderForTesting(win32::WindowsPath(folder));
}

// Both start-up steps of the catalog together.
void BM_LoadAndImport(benchmark::State& state) {
  PlaceBenchWorkbook();
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    g_state->excelBook = new ExcelBook();
    state.ResumeTiming();
    LoadCatalogDatabase();
    ImportUserWorkbook();
    state.PauseTiming();
    delete g_state->excelBook;
    g_state->excelBook = nullptr;
    state.ResumeTiming();
  }
  QueryTable sheet1 = QueryCatalog("select count(*) from sheet1");
  state.counters["sheet1 rows"] = sheet1.rows == 2 ? std::stod(sheet1.At(2, 1)) : -1;
  state.counters["tables"] = std::stod(QueryCatalog("select count(*) from sqlite_master").At(2, 1));
  win32::SetProgramFolderForTesting("");
}
BENCHMARK(BM_LoadAndImport)->Unit(benchmark::kMillisecond);

void BM_ImportUserWorkbook(benchmark::State& state) {
  PlaceBenchWorkbook();
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    g_state->excelBook = new ExcelBook();
    LoadCatalogDatabase();
    state.ResumeTiming();
    ImportUserWorkbook();
    state.PauseTiming();
    delete g_state->excelBook;
    g_state->excelBook = nullptr;
    state.ResumeTiming();
  }
  win32::SetProgramFolderForTesting("");
}
BENCHMARK(BM_ImportUserWorkbook)->Unit(benchmark::kMillisecond);

// The same 20 sheets' rows into SQLite's own tables.
void BM_ImportNativeTables(benchmark::State& state) {
  Rows sheet1 = SplitCsv(GbkToUtf8(BindingCsvGbk()));
  std::string smallCsv = "\"id\",\"code\",\"title\",\"图集所在文件夹\",\"文件名\"\r\n";
  for (int i = 0; i < 20; ++i) smallCsv += "\"" + std::to_string(i) + "\",\"U\",\"用户\",\"\\u\",\"1.pdf\"\r\n";
  Rows small = SplitCsv(GbkToUtf8(smallCsv));
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  for (auto _ : state) {
    CreateNativeTable(db, "Sheet1", sheet1);
    CreateNativeTable(db, "版本信息", small);
    for (int s = 0; s < 18; ++s) CreateNativeTable(db, "s" + std::to_string(s), small);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_ImportNativeTables)->Unit(benchmark::kMillisecond);

void SetUpTreeDatabase(bool native) {
  FreshState();
  if (native) {
    g_state->catalogDatabase = LoadNativeDatabase();
    CreateNativeTable(g_state->catalogDatabase, "sheet1", SplitCsv(GbkToUtf8(BindingCsvGbk())));
    // The columns the tree looks up by equality, as the csv tables index them.
    for (const char* index : {"create index cate_up on architecture_cate(upsublibid)",
                              "create index atlas_class on architecture(ClassID)", "create index sheet1_id on sheet1(id)"})
      sqlite3_exec(g_state->catalogDatabase, index, nullptr, nullptr, nullptr);
  } else {
    LoadCatalogDatabase();
    CreateSheetTable("Sheet1", BindingCsvGbk());
  }
  g_state->atlasTable = "architecture";
  g_state->categoryTable = "architecture_cate";
  SetTreeItemSinkForTesting(&kNoKit);
}

void BM_FillSystemTree(benchmark::State& state) {
  SetUpTreeDatabase(state.range(0) == 1);
  for (auto _ : state) FillSystemCatalogTree();
  SetTreeItemSinkForTesting(nullptr);
  state.SetLabel(state.range(0) ? "native tables" : "csv tables");
}
BENCHMARK(BM_FillSystemTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SearchDownsearch(benchmark::State& state) {
  SetUpTreeDatabase(state.range(0) == 1);
  int rows = 0;
  for (auto _ : state) rows = QueryCatalog("select * from downsearch where title like '%G101%'").rows;
  state.counters["rows"] = rows - 1;
  state.SetLabel(state.range(0) ? "native tables" : "csv tables");
}
BENCHMARK(BM_SearchDownsearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first search after the load: it also reads the resource index, which
// the load leaves unread.
void BM_FirstSearchDownsearch(benchmark::State& state) {
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    LoadCatalogDatabase();
    state.ResumeTiming();
    rows = QueryCatalog("select * from downsearch where title like '%G101%'").rows;
  }
  state.counters["rows"] = rows - 1;
}
BENCHMARK(BM_FirstSearchDownsearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
