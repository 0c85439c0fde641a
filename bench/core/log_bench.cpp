// Cost of one log message on a log that has grown to 1 MB and 10 MB (the log
// is newest-first, so every message moves the whole file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "platform/win32/module.h"
#include "test_support.h"

static void BM_WriteLog(benchmark::State& state) {
  testing_support::TempFolder dir;
  win32::SetProgramFolderForTesting(win32::WindowsPath(dir.path()));
  std::string path = dir.path() + "/log.txt";
  std::string body(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    state.ResumeTiming();
    WriteLog("用户自定义目录加载完毕！");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  win32::SetProgramFolderForTesting("");
}
BENCHMARK(BM_WriteLog)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
