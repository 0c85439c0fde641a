// Opening the workbook through ADO, and the per-atlas binding lookup on a
// Sheet1 of 2,000 rows (reopened and searched for every atlas item).
#include <benchmark/benchmark.h>

#include "core/program_state.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "hvac/start_hvac.h"
#include "platform/win32/module.h"

namespace {

const std::string kBook = std::string(FIXTURE_DIR) + "/bench.xls";

void BM_OpenWorkbook(benchmark::State& state) {
  AdoConnection connection;
  for (auto _ : state) {
    benchmark::DoNotOptimize(connection.OpenExcel(win32::WindowsPath(kBook)));
    connection.Close();
  }
}
BENCHMARK(BM_OpenWorkbook)->Unit(benchmark::kMillisecond);

void BM_LookUpAtlasFile(benchmark::State& state) {
  CreateGlobalsHvac();
  g_hvac->adoConnection->OpenExcel(win32::WindowsPath(kBook));
  int id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LookUpAtlasFileHvac(std::to_string(1000 + (id++ * 7) % 2000)));
  }
  FreeGlobalsHvac();
}
BENCHMARK(BM_LookUpAtlasFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
