#include "mainwindow/tree_interaction.h"

#include "catalog/catalog_tree.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/atlas_path_dialog.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/windows.h"

namespace {

// A column of an item of the catalog tree's adapter, whole (no length cap).
GbkText AdapterText(int item, const char* column) {
  const WCHAR* text = XAdTree_GetItemTextEx(g_state->catalogTreeAdapter, item, WideText(AnsiToUtf16(column)));
  if (!text) return "";
  std::u16string units(text);
  units.push_back(0);
  return Utf16ToAnsi(ByteSet(reinterpret_cast<const char*>(units.data()), units.size() * 2));
}

GbkText TreeText(int item, const char* column) {
  const WCHAR* text = XTree_GetItemTextEx(g_state->catalogTree, item, WideText(AnsiToUtf16(column)));
  if (!text) return "";
  std::u16string units(text);
  units.push_back(0);
  return Utf16ToAnsi(ByteSet(reinterpret_cast<const char*>(units.data()), units.size() * 2));
}

bool IsCategory(int item) { return XTree_GetFirstChildItem(g_state->catalogTree, item) != -1; }

}  // namespace

GbkText ResolveAtlasPath(const GbkText& boundPath) {
  // A lone "\" is an empty folder and file name: unbound, as its mark says.
  if (!IsBoundPath(boundPath)) return "";
  if (FileExists(boundPath)) return boundPath;
  GbkText underProgram = win32::ProgramFolder() + boundPath;
  if (FileExists(underProgram)) return underProgram;
  return "";
}

int ShowAtlasHint(int item, BOOL* handled) {
  if (!IsCategory(item)) {
    GbkText path = AdapterText(item, "bookfile");
    GbkText id = AdapterText(item, "bookid");
    if (!IsBoundPath(path)) {
      SetStatusText("图集ID：" + id + ",该图集文件不存在，请将图集文件添加到Excel配置文件中。");
    } else if (GbkText resolved = ResolveAtlasPath(path); !resolved.empty()) {
      SetStatusText("双击打开，图集文件位于：" + resolved);
    } else {
      SetStatusText("图集ID：" + id + ",该图集文件不存在，请检查：" + path);
    }
  }
  *handled = TRUE;
  return 0;
}

int OpenAtlasFromTree(int item, BOOL, BOOL* handled) {
  if (!IsCategory(item)) {
    GbkText path = AdapterText(item, "bookfile");
    GbkText id = AdapterText(item, "bookid");
    if (!IsBoundPath(path)) {
      SetStatusText("图集ID：" + id + ",该图集文件不存在，请将图集存储位置添加到Excel配置文件中。");
    } else if (GbkText resolved = ResolveAtlasPath(path); !resolved.empty()) {
      SetStatusText("双击打开，图集文件位于：" + resolved);
      if (ConfirmDocumentChanges()) {
        OpenAtlasDocument(resolved);
        g_state->currentAtlasFile = resolved;
      }
    } else {
      SetStatusText("图集ID：" + id + ",该图集文件不存在，请检查：" + path);
    }
  }
  *handled = TRUE;
  return 0;
}

int ShowAtlasContextMenu(UINT, POINT* point, BOOL*) {
  POINT p = *point;
  int item = XTree_HitTestOffset(g_state->catalogTree, &p);
  if (item <= 0) return 0;
  g_state->selectedAtlasId = TreeText(item, "bookid");
  g_state->contextAtlasFile = TreeText(item, "bookfile");
  if (g_state->selectedAtlasId.empty()) return 0;
  HMENUX menu = XMenu_Create();
  g_state->popupMenu = menu;
  XMenu_AddItem(menu, 203, WideText(AnsiToUtf16("用系统默认PDF关联软件打开")), 0, 0);
  XMenu_AddItem(menu, 9999, WideText(AnsiToUtf16("分隔线")), 0, XC_MENU_ITEM_SEPARATOR);
  XMenu_AddItem(menu, 201, WideText(AnsiToUtf16("添加图集PDF文件路径")), 0, 0);
  XMenu_AddItem(menu, 202, WideText(AnsiToUtf16("编辑图集PDF文件路径")), 0, 0);
  POINT at = *point;
  XEle_PointClientToWndClient(g_state->catalogTree, &at);
  HWND window = XWnd_GetHWND(g_state->mainWindow);
  ClientToScreen(window, &at);
  XMenu_Popup(menu, window, at.x, at.y, 0, 0);
  return 0;
}

int HandleTreeMenuSelect(int itemId, BOOL*) {
  if (itemId == 201 || itemId == 202) ShowAtlasPathDialog();
  if (itemId == 203) {
    GbkText resolved = ResolveAtlasPath(g_state->contextAtlasFile);
    if (!resolved.empty())
      StartExplorerWith(resolved);
    else
      MessageBoxA(0, ("该图集文件不存在，请检查：\r\n" + g_state->contextAtlasFile).c_str(), "找不到图集文件。", 0);
  }
  return 0;
}

int AssignAtlasItemTemplate(XTreeItemRecord* record, BOOL* handled) {
  XTreeItemRecord copy = *record;
  if (!IsCategory(copy.itemId) && g_state->atlasItemTemplate != 0) {
    copy.hTemp = g_state->atlasItemTemplate;
    *record = copy;
  }
  *handled = TRUE;
  return 0;
}

int MarkTemplateEventHandled(XTreeItemRecord*, BOOL* handled) {
  *handled = TRUE;
  return 0;
}

int FollowTreeWidth(int, BOOL*) {
  int width = XEle_GetWidth(g_state->catalogTree);
  XEle_SetLayoutWidth(g_state->foldingPanel, XC_LAYOUT_SIZE_FIXED, width);
  HELE element39 = XC_GetObjectByID(g_state->mainWindow, 39);
  XEle_AdjustLayout(element39);
  XEle_RedrawEle(element39, TRUE);
  return 0;
}

bool MoveViewerWindow(int x, int y, int width, int height) {
  return MoveWindow(g_state->viewerWindow, x, y, width, height, TRUE) != FALSE;
}

int FollowViewerHost(int, BOOL*) {
  RECT r{};
  XEle_GetWndClientRect(g_state->viewerHost, &r);
  MoveViewerWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}
