// Loading workbooks and reading them cell by cell through ExcelBook, as the
// configuration import does, next to a plain read of the same file's bytes
// in the same iteration (the least any reader must do): the ratio of the
// two per iteration.
//   libxl_bench [FILE [SHEET]] [benchmark flags]
// FILE: any .xls workbook; SHEET (from 1): read only that sheet (default:
// every sheet). Without FILE: a 5,000-row sheet with dates and a book of
// 70,000 shared strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "catalog/excel_book.h"
#include "platform/win32/module.h"

namespace {

std::string g_file;  // argument 1 (a native path)
int g_sheet = -1;    // argument 2, from 0 here; -1: every sheet

std::string Fixture(const char* name) { return std::string(LIBXL_FIXTURES) + "/" + name; }

// Every cell of the chosen sheets as text.
size_t ReadAll(ExcelBook& xl) {
  size_t bytes = 0;
  for (int i = 0; i < xl.SheetCount(); ++i) {
    if (g_sheet >= 0 && i != g_sheet) continue;
    xl.SetSheetHandle(xl.GetSheet(i));
    for (int r = xl.FirstRow(); r < xl.LastRow(); ++r)
      for (int c = xl.FirstCol(); c < xl.LastCol(); ++c) {
        int type;
        bytes += xl.ReadCellText(r, c, type).size();
      }
  }
  return bytes;
}

size_t PlainRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.size();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void LoadAndRead(benchmark::State& state, const std::string& path) {
  ExcelBook xl;
  xl.CreateXlsBook();
  std::string windowsPath = win32::WindowsPath(path);
  std::vector<double> ours, plain, ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!xl.LoadUsingTempFile(windowsPath)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ReadAll(xl));
    ours.push_back(Ms(start));
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(path));
    plain.push_back(Ms(start));
    ratios.push_back(ours.back() / std::max(plain.back(), 1e-6));
  }
  xl.Release();
  state.counters["ours_ms_median"] = Median(ours);
  state.counters["plain_read_ms_median"] = Median(plain);
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = Median(ratios);
  std::error_code ec;
  state.counters["file_KB"] = std::filesystem::file_size(path, ec) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  static BenchArguments arguments;
  TakeBenchArguments(argc, argv, arguments);
  g_file = arguments.file;
  g_sheet = arguments.index;
  if (!g_file.empty()) {
    benchmark::RegisterBenchmark("LoadAndReadFile", [](benchmark::State& s) { LoadAndRead(s, g_file); })
        ->Unit(benchmark::kMillisecond);
  } else {
    benchmark::RegisterBenchmark("Load5000RowsWithDates",
                                 [](benchmark::State& s) { LoadAndRead(s, Fixture("bench_5000x5.xls")); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load70000SharedStrings",
                                 [](benchmark::State& s) { LoadAndRead(s, Fixture("bench_sst70k.xls")); })
        ->Unit(benchmark::kMillisecond);
  }
  return RunBenchmarks(argc, argv);
}
