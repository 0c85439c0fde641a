// Workbook streams wrapped in a compound file, as the tests and benchmarks
// hand-make them.
#pragma once
#include <string>

// A compound file holding `stream` as its stream streamName; a stream under
// 4 KB is padded with zeros to the size of a regular stream.
std::string CompoundFile(const std::string& stream, const char* streamName = "Workbook");
