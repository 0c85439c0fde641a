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

bool SameAtlasId(const GbkText& cell, const GbkText& id) {
  return !cell.empty() && NormalAtlasId(cell) == NormalAtlasId(id);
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

// The columns of a sheet of atlases, found by their titles in the sheet's
// first used row (-1: none). The current sheet of the book.
struct AtlasColumns {
  int header = 0, id = -1, code = -1, title = -1, folder = -1, file = -1;
  bool CanBind() const { return id >= 0 && folder >= 0 && file >= 0; }
};

AtlasColumns FindAtlasColumns(ExcelBook& book) {
  AtlasColumns c;
  c.header = book.FirstRow();
  c.id = FindColumn(book, c.header, "id");
  c.code = FindColumn(book, c.header, "code");
  c.title = FindColumn(book, c.header, "title");
  c.folder = FindColumn(book, c.header, "图集所在文件夹");
  c.file = FindColumn(book, c.header, "文件名");
  return c;
}

GbkText CellText(ExcelBook& book, int row, int col) {
  int type = 0;
  return col >= 0 ? book.ReadCellText(row, col, type) : GbkText();
}

// Gives every row of the atlas in the current sheet the folder and file name
// (each cell keeping its format); the number of rows changed. The code and
// title of the first of them go to code and title when those are still empty.
int BindRowsOfSheet(ExcelBook& book, const AtlasColumns& c, const GbkText& atlasId, const AtlasBinding& binding,
                    GbkText& code, GbkText& title) {
  int changed = 0;
  for (int r = c.header + 1; r < book.LastRow(); ++r) {
    if (!SameAtlasId(CellText(book, r, c.id), atlasId)) continue;
    WriteText(book, r, c.folder, binding.folder, book.CellFormat(r, c.folder));
    WriteText(book, r, c.file, binding.fileName, book.CellFormat(r, c.file));
    if (code.empty() && title.empty()) {
      code = CellText(book, r, c.code);
      title = CellText(book, r, c.title);
    }
    ++changed;
  }
  return changed;
}

// Builds the catalog's table of the book's current sheet again.
void RebuildSheetTable(ExcelBook& book, const GbkText& name) {
  GbkText csv = BuildSheetCsv(
      book.FirstRow(), book.LastRow(), book.FirstCol(), book.LastCol(),
      [&](int& r, int& c) { return book.NextCell(r, c); },
      [&](int r, int c) {
        int type = 0;
        return book.ReadCellText(r, c, type);
      });
  CreateSheetTable(name, csv);
}

}  // namespace

GbkText NormalAtlasId(const GbkText& id) {
  if (id.empty()) return id;
  for (char c : id)
    if (c < '0' || c > '9') return id;
  size_t i = 0;
  while (i + 1 < id.size() && id[i] == '0') ++i;
  return id.substr(i);
}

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
  const int sheet1 = FindSheet(book, "Sheet1");
  if (sheet1 < 0) {
    reason = "Excel配置文件中没有工作表Sheet1。";
    return false;
  }
  book.SetSheetHandle(book.GetSheet(sheet1));
  const AtlasColumns bindingColumns = FindAtlasColumns(book);
  for (auto [col, name] : {std::pair{bindingColumns.id, "id"}, {bindingColumns.folder, "图集所在文件夹"},
                           {bindingColumns.file, "文件名"}}) {
    if (col < 0) {
      reason = GbkText("工作表Sheet1中没有这一列：") + name;
      return false;
    }
  }

  // The user sheets that list the atlas get the same binding, so that the
  // user tree, which reads its own sheets, finds it at the next start.
  const GbkText id = NormalAtlasId(atlasId);
  GbkText userCode, userTitle;
  std::vector<int> changedSheets;
  for (int i = 0; i < book.SheetCount(); ++i) {
    const GbkText name = book.SheetNameAt(i);
    if (i == sheet1 || name == "Sheet1" || name == "版本信息") continue;
    book.SetSheetHandle(book.GetSheet(i));
    const AtlasColumns c = FindAtlasColumns(book);
    if (c.CanBind() && BindRowsOfSheet(book, c, id, binding, userCode, userTitle) > 0) changedSheets.push_back(i);
  }

  book.SetSheetHandle(book.GetSheet(sheet1));
  const AtlasColumns& c = bindingColumns;
  GbkText ignoredCode, ignoredTitle;
  if (BindRowsOfSheet(book, c, id, binding, ignoredCode, ignoredTitle) == 0) {
    const int row = book.LastRow();
    const int above = row - 1 > c.header ? row - 1 : -1;
    auto formatOf = [&](int col) { return above >= 0 ? book.CellFormat(above, col) : XlHandle{0}; };
    // Code and title as the catalog knows them, else as a user sheet lists
    // them (empty for an atlas that neither knows).
    QueryTable atlas;
    if (!g_state->atlasTable.empty())
      atlas = QueryCatalog("select code,title from " + g_state->atlasTable + " where id=" + SqlValue(id));
    const GbkText code = atlas.rows >= 2 ? atlas.At(2, 1) : userCode;
    const GbkText title = atlas.rows >= 2 ? atlas.At(2, 2) : userTitle;
    // Ids are numbers in the sheet; one too long for a number stays text.
    const bool number = !id.empty() && id.size() <= 15 && id.find_first_not_of("0123456789") == GbkText::npos;
    if (number) book.WriteNum(row, c.id, std::stod(id), formatOf(c.id));
    else WriteText(book, row, c.id, id, formatOf(c.id));
    if (c.code >= 0) WriteText(book, row, c.code, code, formatOf(c.code));
    if (c.title >= 0) WriteText(book, row, c.title, title, formatOf(c.title));
    WriteText(book, row, c.folder, binding.folder, formatOf(c.folder));
    WriteText(book, row, c.file, binding.fileName, formatOf(c.file));
  }
  if (!book.Save(path)) {
    reason = "无法保存Excel配置文件：" + book.ErrorMessage();
    return false;
  }

  // The catalog's tables of the changed sheets follow the file (the
  // HVAC/power build reads the workbook itself and has no such tables).
  changedSheets.push_back(sheet1);
  for (int i : changedSheets) {
    const GbkText name = book.SheetNameAt(i);
    if (!CatalogHasTable(name)) continue;
    book.SetSheetHandle(book.GetSheet(i));
    RebuildSheetTable(book, name);
  }
  return true;
}
