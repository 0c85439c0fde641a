// The benchmarks take a file and a number (a page or a sheet, from 1) before
// their flags, so that they run on any drawing or workbook; what is left goes
// to Google Benchmark.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchArguments {
  std::string file;  // empty: the benchmark makes its own
  int index = 0;     // the page or sheet, from 0
  std::vector<char*> rest;
};

// Takes the leading arguments that are no flags out of argc/argv; argv then
// points into the result's `rest`, which must outlive its use.
inline void TakeBenchArguments(int& argc, char**& argv, BenchArguments& out) {
  out.rest = {argv[0]};
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-' && positional == 0) out.file = argv[i], ++positional;
    else if (argv[i][0] != '-' && positional == 1) out.index = std::max(1, std::atoi(argv[i])) - 1, ++positional;
    else out.rest.push_back(argv[i]);
  }
  argc = static_cast<int>(out.rest.size());
  argv = out.rest.data();
}

// Runs what is registered with Google Benchmark on the arguments left.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The main of the benchmarks on a drawing and its page: both taken from the
// leading arguments, then the Qt application they need (App) made of the
// rest, then the benchmarks run.
template <typename App>
int RunPageBenchmarks(int argc, char** argv, std::string& file, int& page) {
  static BenchArguments arguments;
  TakeBenchArguments(argc, argv, arguments);
  file = arguments.file;
  page = arguments.index;
  App app(argc, argv);
  return RunBenchmarks(argc, argv);
}
