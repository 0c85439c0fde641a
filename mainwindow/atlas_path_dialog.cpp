#include "mainwindow/atlas_path_dialog.h"

#include "catalog/atlas_binding.h"
#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "catalog/sql_text.h"
#include "core/file_dialogs.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/ui_resources.h"
#include "mainwindow/viewer_commands.h"
#include "platform/win32/message_box.h"
#include "platform/win32/windows.h"

namespace {

void ShowNotice(const GbkText& text, const GbkText& title) {
  MessageBoxA(0, text.c_str(), title.c_str(), MB_OK | MB_TASKMODAL);
}

// The catalog database is rebuilt at every start and has no Filepath table of
// its own; the id column has integer affinity, so "00123" and "123" name the
// same atlas whether the id is written quoted or bare.
void EnsureFilepathTable() {
  ExecuteCatalogSql("CREATE TABLE IF NOT EXISTS Filepath(id INTEGER, path TEXT)");
}

void PrepareAtlasPathDialog(HWINDOW dialog, void*) {
  g_state->atlasPathDialog = dialog;
  SetParentWindow(XWnd_GetHWND(dialog), XWnd_GetHWND(g_state->mainWindow));
  g_state->atlasPathEdit33 = XC_GetObjectByID(dialog, 33);
  g_state->atlasPathEdit34 = XC_GetObjectByID(dialog, 34);
  HELE browse = XC_GetObjectByID(dialog, 35);
  HELE save = XC_GetObjectByID(dialog, 36);
  if (!g_state->selectedAtlasId.empty()) SetEditText(g_state->atlasPathEdit33, g_state->selectedAtlasId);
  XEle_RegEventC(save, XE_BNCLICK, SaveAtlasPath);
  XEle_RegEventC(browse, XE_BNCLICK, BrowseAtlasPdf);
}

}  // namespace

int HandleAtlasPathButton(BOOL*) {
  ShowAtlasPathDialog();
  return 0;
}

void ShowAtlasPathDialog() { RunDialog("bookedit.xml", 0, PrepareAtlasPathDialog, nullptr); }

int BrowseAtlasPdf(BOOL*) {
  FileDialogs dialogs;
  // The folder browsed to may stay the current one (no directory flag).
  GbkText path = dialogs.OpenFile(false, "请选择该图集对应的PDF文件...", "", "PDF文件(*.pdf)|*.pdf", DesktopFolder(),
                                  ".pdf", false, true, true, false);
  // A cancelled dialog gives "" and so empties the field.
  SetEditText(g_state->atlasPathEdit34, path);
  return 0;
}

int SaveAtlasPath(BOOL*) {
  const GbkText typed = GetEditText(g_state->atlasPathEdit33);
  GbkText path = GetEditText(g_state->atlasPathEdit34);
  if (!IsAllDigits(typed)) {
    ShowNotice("图集ID必须是数字，请检查您的图集ID。", "出错了");
    return 0;
  }
  // "00102" is atlas 102: looked up, stored and shown as the catalog has it.
  const GbkText id = NormalAtlasId(typed);
  if (!FileExists(path)) {
    ShowNotice("该路径指向的文件不存在，请检查。", "出错了");
    return 0;
  }
  EnsureFilepathTable();
  // The Filepath row and the workbook change together or not at all.
  GbkText ignored;
  RunCatalogStatement("SAVEPOINT atlas_binding", ignored);
  GbkText sql;
  if (FilepathRowExists(id))
    sql = "update Filepath set path='" + SqlEscape(path) + "' where id='" + SqlEscape(id) + "'";
  else
    sql = "INSERT INTO Filepath(id,path) VALUES ('" + SqlEscape(id) + "', '" + SqlEscape(path) + "')";
  GbkText reason;
  const AtlasBinding binding = SplitAtlasPath(path);
  const bool saved = ExecuteCatalogSql(sql) && WriteAtlasBinding(id, binding, reason);
  if (!saved) {
    const bool sqlOk = g_state->lastSqlOk;
    RunCatalogStatement("ROLLBACK TO atlas_binding", ignored);
    RunCatalogStatement("RELEASE atlas_binding", ignored);
    g_state->lastSqlOk = sqlOk;
    ShowNotice(reason.empty() ? GbkText("添加失败！") : "添加失败！\r\n" + reason, "出错：");
    return 0;
  }
  RunCatalogStatement("RELEASE atlas_binding", ignored);
  // Every item of the atlas, in both trees, shows the new binding at once, as
  // the next start will.
  if (RebindAtlasItems(id, binding.Joined()) > 0 && g_state->catalogTree) XEle_RedrawEle(g_state->catalogTree, TRUE);
  if (NormalAtlasId(g_state->selectedAtlasId) == id) g_state->contextAtlasFile = binding.Joined();
  ShowNotice("添加成功！", "提示：");
  XWnd_CloseWindow(g_state->atlasPathDialog);
  return 0;
}

bool IsAllDigits(const GbkText& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool FilepathRowExists(const GbkText& atlasId) {
  QueryTable t = QueryCatalog("select path from Filepath where id='" + SqlEscape(atlasId) + "'", &g_state->lastSqlOk);
  return t.rows >= 2;
}

HWND SetParentWindow(HWND child, HWND newParent) { return SetParent(child, newParent); }
