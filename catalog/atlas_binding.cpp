#include "catalog/atlas_binding.h"

#include <cstdio>
#include <vector>

#include "catalog/catalog_database.h"
#include "catalog/excel_book.h"
#include "catalog/sheet_table.h"
#include "catalog/sql_text.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"
#include "platform/regular_file.h"
#include "platform/win32/module.h"

namespace {

// "00123" and "123" name the same atlas, as the catalog compares ids.
GbkText WithoutLeadingZeros(const GbkText& digits) {
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return digits.substr(i);
}

bool SameAtlasId(const GbkText& cell, const GbkText& id) {
  if (cell.empty()) return false;
  for (char c : cell)
    if (c < '0' || c > '9') return cell == id;
  return WithoutLeadingZeros(cell) == WithoutLeadingZeros(id);
}

// The folder part of a path ("" for a bare name).
GbkText FolderOf(const GbkText& path) {
  std::vector<GbkText> parts = SplitGbk(path, '\\');
  if (parts.size() < 2) return "";
  GbkText folder = parts[0];
  for (size_t i = 1; i + 1 < parts.size(); ++i) folder += "\\" + parts[i];
  return folder;
}

// An .xlsx file is a zip archive; everything else is read as .xls.
bool IsZipFile(const GbkText& path) {
  std::string head;
  regular_file::Read(win32::NativePath(path), 4, head, false);
  return head.size() == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

int FindSheet(ExcelBook& book, const GbkText& name) {
  for (int i = 0; i < book.SheetCount(); ++i)
    if (book.SheetNameAt(i) == name) return i;
  return -1;
}

// Column of a header text in the sheet's first used row (-1: none).
int FindColumn(ExcelBook& book, int headerRow, const GbkText& header) {
  for (int c = book.FirstCol(); c < book.LastCol(); ++c) {
    int type = 0;
    if (book.ReadCellText(headerRow, c, type) == header) return c;
  }
  return -1;
}

// Writes a text keeping the cell's own format (or the one of the cell above
// in a new row).
void WriteText(ExcelBook& book, int row, int col, const GbkText& text, XlHandle format) {
  book.WriteStr(row, col, text, format);
}

bool CatalogHasTable(const GbkText& name) {
  QueryTable t = QueryCatalog("select name from sqlite_master where name='" + SqlEscape(name) + "' collate nocase");
  return t.rows >= 2;
}

}  // namespace

AtlasBinding SplitAtlasPath(const GbkText& path) {
  GbkText full = path;
  for (char& c : full)  // "/" is never a trail byte of a double-byte character
    if (c == '/') c = '\\';
  // A bare name (no separator outside double-byte characters) lies in the
  // current directory.
  std::vector<GbkText> parts = SplitGbk(full + "x", '\\');
  if (parts.size() < 2) full = win32::CurrentDirectory() + "\\" + full;
  // A trailing "\" adds no part: a folder given with it is split as without.
  parts = SplitGbk(full, '\\');
  AtlasBinding binding;
  binding.fileName = parts.empty() ? GbkText() : parts.back();
  binding.folder = FolderOf(full);
  return binding;
}

bool WriteAtlasBinding(const GbkText& atlasId, const AtlasBinding& binding, GbkText& reason) {
  if (g_state->workbookPath.empty()) SetWorkbookPath();
  const GbkText path = g_state->workbookPath;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "找不到Excel配置文件：" + path;
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    reason = "Excel配置文件是只读的：" + path;
    return false;
  }
  const GbkText folder = FolderOf(path);
  if (GetFileAttributesA((folder.empty() ? GbkText("\\") : folder).c_str()) & FILE_ATTRIBUTE_READONLY) {
    reason = "Excel配置文件所在的文件夹不能写入：" + folder;
    return false;
  }

  ExcelBook book;
  if (IsZipFile(path)) book.CreateXmlBook();
  else book.CreateXlsBook();
  struct Release {
    ExcelBook& book;
    ~Release() { book.Release(); }
  } release{book};
  if (!book.Load(path)) {
    reason = "无法读取Excel配置文件：" + book.ErrorMessage();
    return false;
  }
  const int sheet = FindSheet(book, "Sheet1");
  if (sheet < 0) {
    reason = "Excel配置文件中没有工作表Sheet1。";
    return false;
  }
  book.SetSheetHandle(book.GetSheet(sheet));
  const int header = book.FirstRow();
  const int idCol = FindColumn(book, header, "id");
  const int folderCol = FindColumn(book, header, "图集所在文件夹");
  const int fileCol = FindColumn(book, header, "文件名");
  for (auto [col, name] : {std::pair{idCol, "id"}, {folderCol, "图集所在文件夹"}, {fileCol, "文件名"}}) {
    if (col < 0) {
      reason = GbkText("工作表Sheet1中没有这一列：") + name;
      return false;
    }
  }

  int row = -1;
  for (int r = header + 1; r < book.LastRow() && row < 0; ++r) {
    int type = 0;
    if (SameAtlasId(book.ReadCellText(r, idCol, type), atlasId)) row = r;
  }
  if (row >= 0) {
    WriteText(book, row, folderCol, binding.folder, book.CellFormat(row, folderCol));
    WriteText(book, row, fileCol, binding.fileName, book.CellFormat(row, fileCol));
  } else {
    row = book.LastRow();
    const int above = row - 1 > header ? row - 1 : -1;
    auto formatOf = [&](int col) { return above >= 0 ? book.CellFormat(above, col) : XlHandle{0}; };
    // Code and title as the catalog knows them (empty for an id it lacks).
    QueryTable atlas;
    if (!g_state->atlasTable.empty())
      atlas = QueryCatalog("select code,title from " + g_state->atlasTable + " where id=" + SqlValue(atlasId));
    const GbkText code = atlas.rows >= 2 ? atlas.At(2, 1) : GbkText();
    const GbkText title = atlas.rows >= 2 ? atlas.At(2, 2) : GbkText();
    // Ids are numbers in the sheet; one too long for a number stays text.
    const GbkText id = WithoutLeadingZeros(atlasId);
    if (id.size() <= 15) book.WriteNum(row, idCol, std::stod(id), formatOf(idCol));
    else WriteText(book, row, idCol, id, formatOf(idCol));
    if (int c = FindColumn(book, header, "code"); c >= 0) WriteText(book, row, c, code, formatOf(c));
    if (int c = FindColumn(book, header, "title"); c >= 0) WriteText(book, row, c, title, formatOf(c));
    WriteText(book, row, folderCol, binding.folder, formatOf(folderCol));
    WriteText(book, row, fileCol, binding.fileName, formatOf(fileCol));
  }
  if (!book.Save(path)) {
    reason = "无法保存Excel配置文件：" + book.ErrorMessage();
    return false;
  }

  // The catalog reads bindings from `sheet1` (the HVAC/power build reads the
  // workbook itself and has no such table).
  if (CatalogHasTable("Sheet1")) {
    GbkText csv = BuildSheetCsv(
        book.FirstRow(), book.LastRow(), book.FirstCol(), book.LastCol(),
        [&](int& r, int& c) { return book.NextCell(r, c); },
        [&](int r, int c) {
          int type = 0;
          return book.ReadCellText(r, c, type);
        });
    CreateSheetTable("Sheet1", csv);
  }
  return true;
}
