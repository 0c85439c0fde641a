// libFuzzer target: any bytes loaded as a workbook (.xls, or .xlsx when they
// start like a zip file), then every cell, link and name read back, saved and
// loaded again. A load or a save may fail; neither may crash or leak.
#include <cstddef>
#include <cstdint>

#include "libxl_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
  BookHandle book = zip ? xlCreateXMLBookCA() : xlCreateBookCA();
  if (xlBookLoadRawA(book, reinterpret_cast<const char*>(data), static_cast<unsigned>(size))) {
    for (int i = 0; i < xlBookSheetCountA(book); ++i) {
      SheetHandle s = xlBookGetSheetA(book, i);
      xlBookGetSheetNameA(book, i);
      int cells = 0;
      for (int r = xlSheetFirstRowA(s); r < xlSheetLastRowA(s) && cells < 20000; ++r)
        for (int c = xlSheetFirstColA(s); c < xlSheetLastColA(s) && cells < 20000; ++c, ++cells) {
          switch (xlSheetCellTypeA(s, r, c)) {
            case CELLTYPE_NUMBER: xlSheetReadNumA(s, r, c, nullptr); xlSheetIsDateA(s, r, c); break;
            case CELLTYPE_STRING: xlSheetReadStrA(s, r, c, nullptr); break;
            default: break;
          }
          xlSheetReadFormulaA(s, r, c, nullptr);
          xlSheetReadCommentA(s, r, c);
        }
      for (int k = 0; k < xlSheetHyperlinkSizeA(s); ++k) xlSheetHyperlinkA(s, k, nullptr, nullptr, nullptr, nullptr);
      for (int k = 0; k < xlSheetNamedRangeSizeA(s); ++k)
        xlSheetNamedRangeA(s, k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // What was read must save and load again.
    const char* out = nullptr;
    unsigned outSize = 0;
    if (xlBookSaveRawA(book, &out, &outSize)) {
      BookHandle again = zip ? xlCreateXMLBookCA() : xlCreateBookCA();
      xlBookLoadRawA(again, out, outSize);
      xlBookReleaseA(again);
    }
  }
  xlBookReleaseA(book);
  return 0;
}
