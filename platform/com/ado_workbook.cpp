// The write side of a workbook opened through the Excel provider: a record
// changed in a sheet's table is written into the workbook file. The file is
// loaded afresh through libxl.dll, the record's row found by the values it
// held, only the cells that change written, and the workbook saved by the
// library's own save (a temporary file renamed into place).
#include <cmath>

#include "platform/com/ado_data.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"

namespace ado {
namespace {

// The exports the writer uses, bound by name like every caller of libxl.dll.
struct XlWriteApi {
  uint32_t (*createBook)();
  uint32_t (*createXmlBook)();
  int (*load)(uint32_t, const char*);
  int (*save)(uint32_t, const char*);
  const char* (*errorMessage)(uint32_t);
  void (*release)(uint32_t);
  int (*sheetCount)(uint32_t);
  uint32_t (*getSheet)(uint32_t, int);
  const char* (*sheetName)(uint32_t, int);
  int (*isDate1904)(uint32_t);
  uint32_t (*addFormat)(uint32_t, uint32_t);
  void (*setNumFormat)(uint32_t, int);
  int (*firstRow)(uint32_t);
  int (*lastRow)(uint32_t);
  int (*firstCol)(uint32_t);
  uint32_t (*cellFormat)(uint32_t, int, int);
  void (*setCellFormat)(uint32_t, int, int, uint32_t);
  int (*isDate)(uint32_t, int, int);
  int (*writeStr)(uint32_t, int, int, const char*, uint32_t);
  int (*writeNum)(uint32_t, int, int, double, uint32_t);
  int (*writeBool)(uint32_t, int, int, int, uint32_t);
  int (*writeBlank)(uint32_t, int, int, uint32_t);
};

template <typename Fn>
void Bind(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(win32::BindExport("libxl.dll", name));
}

const XlWriteApi& Xl() {
  static const XlWriteApi api = [] {
    XlWriteApi a{};
    Bind(a.createBook, "xlCreateBookCA");
    Bind(a.createXmlBook, "xlCreateXMLBookCA");
    Bind(a.load, "xlBookLoadA");
    Bind(a.save, "xlBookSaveA");
    Bind(a.errorMessage, "xlBookErrorMessageA");
    Bind(a.release, "xlBookReleaseA");
    Bind(a.sheetCount, "xlBookSheetCountA");
    Bind(a.getSheet, "xlBookGetSheetA");
    Bind(a.sheetName, "xlBookGetSheetNameA");
    Bind(a.isDate1904, "xlBookIsDate1904A");
    Bind(a.addFormat, "xlBookAddFormatA");
    Bind(a.setNumFormat, "xlFormatSetNumFormatA");
    Bind(a.firstRow, "xlSheetFirstRowA");
    Bind(a.lastRow, "xlSheetLastRowA");
    Bind(a.firstCol, "xlSheetFirstColA");
    Bind(a.cellFormat, "xlSheetCellFormatA");
    Bind(a.setCellFormat, "xlSheetSetCellFormatA");
    Bind(a.isDate, "xlSheetIsDateA");
    Bind(a.writeStr, "xlSheetWriteStrA");
    Bind(a.writeNum, "xlSheetWriteNumA");
    Bind(a.writeBool, "xlSheetWriteBoolA");
    Bind(a.writeBlank, "xlSheetWriteBlankA");
    return a;
  }();
  return api;
}

enum { kNumFormatGeneral = 0, kNumFormatDate = 14, kNumFormatDateTime = 22 };

// Two values the same as a cell reads back: of one kind, with one number
// or text.
bool SameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  return a.kind == Value::kText ? a.text == b.text : a.number == b.number;
}

// The book loaded for one write, released however the write ends.
class LoadedBook {
 public:
  LoadedBook(const XlWriteApi& xl, bool xml) : xl_(xl), book_(xml ? xl.createXmlBook() : xl.createBook()) {}
  ~LoadedBook() {
    if (book_) xl_.release(book_);
  }
  LoadedBook(const LoadedBook&) = delete;
  LoadedBook& operator=(const LoadedBook&) = delete;
  uint32_t handle() const { return book_; }
  std::string Error() const {
    const char* message = book_ ? xl_.errorMessage(book_) : nullptr;
    return message ? win32::GbkToUtf8(message) : "libxl.dll";
  }

 private:
  const XlWriteApi& xl_;
  uint32_t book_;
};

}  // namespace

bool DataSource::WriteWorkbookRecord(const std::string& table, const std::vector<std::string>& columns,
                                     const std::vector<Value>* before, const std::vector<Value>& after,
                                     std::string& error) {
  const XlWriteApi& xl = Xl();
  LoadedBook book(xl, workbookXml_);
  if (!book.handle() || !xl.load(book.handle(), workbookPath_.c_str()))
    return error = "无法打开工作簿：" + book.Error(), false;
  uint32_t sheet = 0;
  for (int i = 0, n = xl.sheetCount(book.handle()); i < n && !sheet; ++i) {
    const char* name = xl.sheetName(book.handle(), i);
    if (name && win32::GbkToUtf8(name) + "$" == table) sheet = xl.getSheet(book.handle(), i);
  }
  if (!sheet) return error = "工作簿中找不到工作表“" + table.substr(0, table.size() - 1) + "”。", false;
  const bool date1904 = xl.isDate1904(book.handle()) != 0;

  // The sheet's layout as the reader took it: the first used row names the
  // columns, the records follow it.
  const int firstRow = xl.firstRow(sheet), lastRow = xl.lastRow(sheet), firstCol = xl.firstCol(sheet);
  const bool empty = lastRow <= firstRow;
  const int dataRow = header_ ? firstRow + 1 : firstRow;
  const int width = static_cast<int>(after.size());
  auto rowValues = [&](int r, std::vector<Value>& out) {
    out.clear();
    for (int c = 0; c < width; ++c) out.push_back(ReadWorkbookCell(sheet, r, firstCol + c, date1904));
  };

  int row = -1;
  std::vector<Value> cells;
  if (before) {
    // The record's row: the first one that still holds what it held.
    for (int r = dataRow; r < lastRow && row < 0; ++r) {
      rowValues(r, cells);
      bool same = true;
      for (int c = 0; c < width && same; ++c) same = SameValue(cells[static_cast<size_t>(c)], (*before)[static_cast<size_t>(c)]);
      if (same) row = r;
    }
    if (row < 0) return error = "无法为更新定位行。一些值可能已在最后读取后已更改。", false;
  } else {
    // A new record goes right after the last row that holds one; formatted
    // empty rows below it are no records.
    row = dataRow;
    for (int r = lastRow - 1; r >= dataRow; --r) {
      rowValues(r, cells);
      bool any = false;
      for (const Value& v : cells) any = any || v.kind != Value::kNull;
      if (any) {
        row = r + 1;
        break;
      }
    }
    // An empty sheet gets its column names first, so that the record is not
    // taken for them when the workbook is read again.
    if (header_ && empty)
      for (int c = 0; c < width; ++c)
        xl.writeStr(sheet, firstRow, firstCol + c, win32::Utf8ToGbk(columns[static_cast<size_t>(c)]).c_str(), 0);
  }

  for (int c = 0; c < width; ++c) {
    const Value& v = after[static_cast<size_t>(c)];
    const int col = firstCol + c;
    if (before && SameValue(v, (*before)[static_cast<size_t>(c)])) continue;  // formulas and all stay
    // A new row takes the formats of the record above it.
    uint32_t format = !before && row > dataRow ? xl.cellFormat(sheet, row - 1, col) : 0;
    bool ok = true;
    switch (v.kind) {
      case Value::kNull:
        if (before || format) ok = xl.writeBlank(sheet, row, col, format) != 0;
        break;
      case Value::kText:
        ok = xl.writeStr(sheet, row, col, win32::Utf8ToGbk(v.text).c_str(), format) != 0;
        break;
      case Value::kBool:
        ok = xl.writeBool(sheet, row, col, v.number != 0, format) != 0;
        break;
      default: {
        const bool date = v.kind == Value::kDate;
        ok = xl.writeNum(sheet, row, col, date && date1904 ? v.number - 1462 : v.number, format) != 0;
        // A date needs a date format, and a number must not look like one.
        if (ok && (xl.isDate(sheet, row, col) != 0) != date) {
          uint32_t fixed = xl.addFormat(book.handle(), xl.cellFormat(sheet, row, col));
          xl.setNumFormat(fixed, !date ? kNumFormatGeneral
                                       : (v.number != std::floor(v.number) ? kNumFormatDateTime : kNumFormatDate));
          xl.setCellFormat(sheet, row, col, fixed);
        }
      }
    }
    if (!ok) return error = "无法写入单元格：" + book.Error(), false;
  }
  if (!xl.save(book.handle(), workbookPath_.c_str())) return error = "无法保存工作簿：" + book.Error(), false;
  return true;
}

}  // namespace ado
