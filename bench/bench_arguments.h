// The benchmarks take a file and a number (a page or a sheet, from 1) before
// their flags, so that they run on any drawing or workbook; what is left goes
// to Google Benchmark.
#pragma once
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
