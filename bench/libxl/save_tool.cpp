// Writes the saving benchmark's workbooks through the library, for
// save_bench.py, which runs it beside other writers and measures each.
//   libxl_save_tool grid FILE.xls ROWS COLS    numbers and texts, a grid
//   libxl_save_tool strings FILE.xlsx COUNT    as many different texts, one column
// The data are the ones save_bench.py gives the other writers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libxl_api.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: libxl_save_tool grid|strings FILE N [COLS]\n");
    return 2;
  }
  std::string kind = argv[1], path = argv[2];
  bool xml = path.size() > 5 && path.compare(path.size() - 5, 5, ".xlsx") == 0;
  BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
  SheetHandle sheet = xlBookAddSheetA(book, "data", 0);
  if (kind == "grid") {
    int rows = std::atoi(argv[3]), cols = argc > 4 ? std::atoi(argv[4]) : 20;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        if (c % 2) xlSheetWriteNumA(sheet, r, c, r * 0.5 + c, 0);
        else xlSheetWriteStrA(sheet, r, c, ("r" + std::to_string(r) + "c" + std::to_string(c)).c_str(), 0);
      }
  } else {
    int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) xlSheetWriteStrA(sheet, i, 0, ("text number " + std::to_string(i)).c_str(), 0);
  }
  if (!xlBookSaveA(book, path.c_str())) {
    std::fprintf(stderr, "%s\n", xlBookErrorMessageA(book));
    return 1;
  }
  xlBookReleaseA(book);
  return 0;
}
