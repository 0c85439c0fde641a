#include "mainwindow/resource_search_dialog.h"

#include <string>

#include "catalog/catalog_database.h"
#include "catalog/sql_text.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/ui_resources.h"
#include "maker_data.h"

namespace {

ByteSet Wide(const GbkText& text) { return AnsiToUtf16(text); }

HELE ResultList() { return XC_GetObjectByID(g_state->searchDialog, 175); }

// The list template holds the header and the row template; both come from
// the same resource source as the dialog's layout.
void LoadListTemplates(HTEMP& header, HTEMP& item) {
  header = item = 0;
  if (g_state->resourceMode == 0)
    XTemp_LoadEx(XC_TEMPLATE_LIST, WideText(Wide("searchlist.xml")), &header, &item);
  else if (g_state->resourceMode == 1)
    XTemp_LoadZipMemEx(XC_TEMPLATE_LIST, ResourceArchiveData(), ResourceArchiveLength(),
                       WideText(Wide("searchlist.xml")), WideText(Wide(g_state->resourcePassword)), &header, &item);
}

void PrepareSearchDialog(HWINDOW dialog, void*) {
  g_state->searchDialog = dialog;
  HTEMP first = 0, second = 0;
  LoadListTemplates(first, second);
  HELE list = XC_GetObjectByID(dialog, 175);
  XList_SetItemTemplate(list, second);
  // The post id column is kept for the download link but never shown.
  for (int width : {40, 0, 400, 100}) XList_AddColumn(list, width);
  HXCGUI header = XAdMap_Create();
  XList_BindAdapterHeader(list, header);
  XAdMap_AddItemText(header, WideText(Wide("name")), WideText(Wide("序号")));
  XAdMap_AddItemText(header, WideText(Wide("name1")), WideText(Wide("postid")));
  XAdMap_AddItemText(header, WideText(Wide("name2")), WideText(Wide("资源名称")));
  XAdMap_AddItemText(header, WideText(Wide("name3")), WideText(Wide("大小")));
  XList_SetItemTemplate(list, first);
  XList_BindAdapter(list, XAdTable_Create());

  g_state->searchElement173 = XC_GetObjectByID(dialog, 173);
  g_state->searchElement172 = XC_GetObjectByID(dialog, 172);
  g_state->searchElement177 = XC_GetObjectByID(dialog, 177);
  XEle_RegEventC2(g_state->searchElement173, XE_BNCLICK, RunResourceSearch);
  XEle_RegEventC2(list, XE_LBUTTONDBCLICK, DownloadSelectedResource);
  RunResourceSearch(0);
  XModalWnd_EnableAutoClose(dialog, FALSE);
}

// The LIKE condition of the keyword: "%" and "_" stay wildcards for the
// user; only quotes are escaped, so a quote is searched as itself.
GbkText TitleCondition(const GbkText& keyword) { return "title like '%" + SqlEscape(keyword) + "%'"; }

}  // namespace

int ShowResourceSearchDialog(BOOL*) {
  return RunDialog("search01.xml", 0, PrepareSearchDialog, nullptr, false, true);
}

int RunResourceSearch(HELE source, BOOL*) {
  GbkText keyword = source == 0 ? GbkText("G101") : GetEditText(g_state->searchElement172);
  if (keyword.empty()) {
    SetShapeText(g_state->searchElement177, "搜索内容不能为空！");
    return 0;
  }
  if (keyword.size() == 1) {
    SetShapeText(g_state->searchElement177, "搜索关键字太短！");
    return 0;
  }
  QueryTable table;
  int rows = 0, cols = 0;
  QueryResourceIndex(keyword, table, rows, cols);
  FillResourceList(table, rows, cols);
  return 0;
}

void QueryResourceIndex(const GbkText& keyword, QueryTable& table, int& rows, int& cols) {
  table = QueryCatalog("select * from `downsearch` where " + TitleCondition(keyword), &g_state->lastSqlOk);
  rows = table.rows;
  cols = table.cols;
}

void FillResourceList(const QueryTable& table, int rows, int) {
  HELE list = ResultList();
  XList_DeleteItemAll(list);
  HXCGUI adapter = XAdTable_Create();
  XList_BindAdapter(list, adapter);
  for (const char* column : {"序号", "postid", "title", "size"}) XAdTable_AddColumn(adapter, WideText(Wide(column)));
  for (int i = 1; i < rows; ++i) {
    int item = XAdTable_AddItemTextEx(adapter, WideText(Wide("序号")), WideText(Wide(std::to_string(i))));
    XAdTable_SetItemTextEx(adapter, item, WideText(Wide("postid")), WideText(Wide(table.At(i + 1, 1))));
    XAdTable_SetItemTextEx(adapter, item, WideText(Wide("title")), WideText(Wide(table.At(i + 1, 2))));
    XAdTable_SetItemTextEx(adapter, item, WideText(Wide("size")), WideText(Wide(table.At(i + 1, 3))));
  }
  XEle_RedrawEle(list, TRUE);
}

int DownloadSelectedResource(HELE list, UINT, POINT*, BOOL*) {
  int sel = XList_GetSelectItem(list);
  if (sel == -1) {
    SetShapeText(g_state->searchElement177, "你必须选中至少一个要下载的项。");
    return 0;
  }
  GbkText postId = ReadItemText(XAdTable_GetItemTextEx(XList_GetAdapter(list), sel, WideText(Wide("postid"))));
  GbkText link = GetDownloadLink(postId);
  // A row without a usable post id has no page to open.
  if (!link.empty()) ShellOpen(link);
  return 0;
}

GbkText ReadItemText(const WCHAR* text) {
  if (!text) return "";
  ByteSet bytes;
  for (int i = 0; i < 127 && text[i] != 0; ++i) {
    bytes += static_cast<char>(text[i] & 0xFF);
    bytes += static_cast<char>((text[i] >> 8) & 0xFF);
  }
  return Utf16ToAnsi(bytes);
}

// Every resource of the index is a thread of the maker's forum; the post id
// is the thread's number, and the thread's first page carries the download.
GbkText GetDownloadLink(const GbkText& postId) {
  bool digits = !postId.empty();
  for (unsigned char c : postId) digits = digits && c >= '0' && c <= '9';
  if (!digits) return "";
  return GbkText("https://") + QUILLET_MAKER_FORUM + "/thread-" + postId + "-1-1.html";
}
