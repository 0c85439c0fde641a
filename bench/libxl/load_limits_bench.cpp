// Hostile workbooks refused before they take memory, and the safe save of a
// large book. Run: build/bin/libxl_limits_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "compound_file.h"
#include "libxl_api.h"

namespace {

// Little-endian writers: U16(0x1234) gives the bytes 0x34 then 0x12, U32 is its low half then its
// high half, and Rec puts the id and the data length, two bytes each, before the data.
std::string U16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Rec(uint16_t id, const std::string& d) { return U16(id) + U16(static_cast<unsigned>(d.size())) + d; }
std::string Bof(unsigned kind) { return Rec(0x0809, U16(0x0600) + U16(kind) + U16(0) + U16(0) + U32(0) + U32(6)); }


// 1,000 sheet entries that all name one sheet of 154,000 cells.
std::string SharedSheetWorkbook() {
  std::string globals = Bof(0x0005);
  std::vector<size_t> patch;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "S" + std::to_string(i);
    // Each entry's data begins four bytes past its record header, at the U32(0) placeholder that
    // is filled once the sheet's offset is known.
    patch.push_back(globals.size() + 4);
    globals += Rec(0x0085, U32(0) + std::string("\0\0", 2) + static_cast<char>(name.size()) + '\0' + name);
  }
  globals += Rec(0x000A, "");
  std::string sheet = Bof(0x0010);
  // Cells go 200 to a row, so 770 rows; cell 401 lands at row 2, column 1.
  for (int i = 0; i < 154000; ++i)
    sheet += Rec(0x027E, U16(static_cast<unsigned>(i / 200)) + U16(static_cast<unsigned>(i % 200)) + U16(0) +
                             U32(2u | (static_cast<uint32_t>(i) << 2)));
  sheet += Rec(0x000A, "");
  // The sheet follows the globals directly, so its offset is the globals' size; writing it into
  // every placeholder points all 1,000 entries at the one sheet.
  uint32_t offset = static_cast<uint32_t>(globals.size());
  for (size_t at : patch) std::memcpy(&globals[at], &offset, 4);
  return CompoundFile(globals + sheet);
}

void RefuseSharedSheetEntries(benchmark::State& state) {
  std::string bytes = SharedSheetWorkbook();
  for (auto _ : state) {
    BookHandle book = xlCreateBookCA();
    // The load is meant to be refused; a workbook that loads marks the run as an error.
    if (xlBookLoadRawA(book, bytes.data(), static_cast<unsigned>(bytes.size())))
      state.SkipWithError("the shared-sheet workbook loaded");
    xlBookReleaseA(book);
  }
  // ru_maxrss is the process's peak, so it also covers the built bytes and every iteration.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.counters["peak_RSS_MB"] = static_cast<double>(u.ru_maxrss) / 1024;
}

// A book of 300 sheets saved over itself: temporary file, .bak, rename.
void Save300Sheets(benchmark::State& state) {
  // Arg 1 makes an xlsx book and arg 0 an xls one; the book is built once, outside the timing, and
  // each iteration saves it over the same path.
  BookHandle book = state.range(0) ? xlCreateXMLBookCA() : xlCreateBookCA();
  for (int i = 0; i < 300; ++i) {
    SheetHandle s = xlBookAddSheetA(book, ("S" + std::to_string(i)).c_str(), 0);
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 5; ++c) xlSheetWriteStrA(s, r, c, ("text " + std::to_string(r * c)).c_str(), 0);
    xlSheetWriteCommentA(s, 0, 0, "note", "me", 100, 60);
  }
  std::string dir = std::filesystem::temp_directory_path() / "libxl-bench";
  std::filesystem::create_directories(dir);
  std::string path = dir + (state.range(0) ? "/book.xlsx" : "/book.xls");
  for (auto _ : state)
    if (!xlBookSaveA(book, path.c_str())) state.SkipWithError(xlBookErrorMessageA(book));
  xlBookReleaseA(book);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(RefuseSharedSheetEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(Save300Sheets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
