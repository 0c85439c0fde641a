// Loading workbooks and reading them cell by cell through ExcelBook, as the
// configuration import does. Run: build/bin/libxl_bench
#include <benchmark/benchmark.h>

#include "catalog/excel_book.h"
#include "platform/win32/module.h"

namespace {

std::string Fixture(const char* name) { return win32::WindowsPath(std::string(LIBXL_FIXTURES) + "/" + name); }

// Every cell of every sheet as text.
size_t ReadAll(ExcelBook& xl) {
  size_t bytes = 0;
  for (int i = 0; i < xl.SheetCount(); ++i) {
    xl.SetSheetHandle(xl.GetSheet(i));
    for (int r = xl.FirstRow(); r < xl.LastRow(); ++r)
      for (int c = xl.FirstCol(); c < xl.LastCol(); ++c) {
        int type;
        bytes += xl.ReadCellText(r, c, type).size();
      }
  }
  return bytes;
}

void LoadAndRead(benchmark::State& state, const char* name) {
  ExcelBook xl;
  xl.CreateXlsBook();
  std::string path = Fixture(name);
  for (auto _ : state) {
    if (!xl.LoadUsingTempFile(path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ReadAll(xl));
  }
  xl.Release();
}

void Load5000RowsWithDates(benchmark::State& state) { LoadAndRead(state, "bench_5000x5.xls"); }
void Load70000SharedStrings(benchmark::State& state) { LoadAndRead(state, "bench_sst70k.xls"); }

}  // namespace

BENCHMARK(Load5000RowsWithDates)->Unit(benchmark::kMillisecond);
BENCHMARK(Load70000SharedStrings)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
