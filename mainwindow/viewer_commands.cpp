#include "mainwindow/viewer_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ui_helpers.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/keyboard_hook.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"

namespace {

enum class Action { Tool, Panel, Zoom, Nothing };

struct Command {
  Action action;
  const char* argument;  // tool or panel name
  int zoom;
  const char* status;    // nullptr: the status line stays as it is
  std::vector<int> elements;
};

const char* const kDrawHint = "画完后，右键选择绘制的对象可以修改多种样式。";
const char* const kMeasureHint = "测量完后，右键选择绘制的对象可以修改多种样式。";

// Commands that are one call on the viewer and a status text, with the
// buttons that carry them.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {Action::Tool, "Hand Tool", 0, "点击或者拖拽着文档移动。", {60}},
      {Action::Tool, "Select Text Tool", 0, "选择文本或图像用于复制。", {61}},
      {Action::Tool, "Snapshot Tool", 0,
       "选取一块PDF区域，并截取到剪贴板，你可以按 Ctrl+V 粘贴到聊天窗口、Word等任何地方。", {62}},
      {Action::Tool, "Magnifier", 0,
       "可以快捷的放大PDF局部，连续点击右键可以放大缩小放大镜的范围，点击左键切换仿真模式。", {63, 132}},
      {Action::Tool, "Typewriter", 0, "为PDF文件添加文字。", {71, 96}},
      {Action::Tool, "Textbox", 0, "添加文本框，文本会被框起来。", {72, 97}},
      {Action::Tool, "Highlight Tool", 0, "选中后的文字会呈高亮显示。", {77, 98}},
      {Action::Tool, "Pencil Tool", 0, "使用铅笔在PDF上随意绘制。", {78, 102}},
      {Action::Tool, "Underline Tool", 0, "请选择需要添加下划线的文字。", {99}},
      {Action::Tool, "Squiggly Tool", 0, "请选择需要添加波浪线的文字。", {100}},
      {Action::Tool, "Strikeout Tool", 0, "请选择需要添加删除线的文字。", {101}},
      {Action::Tool, "Rubber Tool", 0, "请选择需要擦除的对象。", {103}},
      {Action::Tool, "Line Tool", 0, kDrawHint, {104}},
      {Action::Tool, "Polyline Tool", 0, kDrawHint, {105}},
      {Action::Tool, "Arrow Tool", 0, kDrawHint, {106}},
      {Action::Tool, "Square Tool", 0, kDrawHint, {107}},
      {Action::Tool, "Rectangle Tool", 0, kDrawHint, {108}},
      {Action::Tool, "Cloudy Tool", 0, kDrawHint, {109}},
      {Action::Tool, "Polygon Tool", 0, kDrawHint, {110}},
      {Action::Tool, "Ellipse Tool", 0, kDrawHint, {111}},
      {Action::Tool, "Circle Tool", 0, kDrawHint, {112}},
      {Action::Tool, "Distance Tool", 0, kMeasureHint, {113}},
      {Action::Tool, "Perimeter Tool", 0, kMeasureHint, {114}},
      {Action::Tool, "Area Tool", 0, kMeasureHint, {115}},
      {Action::Tool, "Note Tool", 0, nullptr, {116}},
      {Action::Tool, "Callout", 0, nullptr, {117}},
      {Action::Tool, "Loupe Tool", 0, nullptr, {133}},
      {Action::Tool, "ZoomIn Tool", 0, nullptr, {134}},
      {Action::Tool, "ZoomOut Tool", 0, nullptr, {135}},
      {Action::Panel, "Bookmarks", 0, nullptr, {92, 136}},
      {Action::Panel, "Pages", 0, nullptr, {137}},
      {Action::Panel, "Layer", 0, nullptr, {138}},
      {Action::Panel, "Attachments", 0, nullptr, {139}},
      {Action::Zoom, nullptr, 0, "显示页面的原始尺寸， 相当于 100%。", {65, 118}},
      {Action::Zoom, nullptr, 1, "以适当的缩放比率显示页面，确保客户端显示窗口能够显示整个 PDF 页面。", {66, 119}},
      {Action::Zoom, nullptr, 2, "以适当的缩放比率显示页面，确保在水平方向上页面充满整个客户端显示窗口。", {67, 120}},
      {Action::Nothing, nullptr, 0, "该功能是将PDF放大到整个窗口那么宽。（未启用）", {68, 121}},
  };
  return commands;
}

void Run(size_t index) {
  const Command& c = Commands()[index];
  const PdfViewControl& v = *g_state->pdfView;
  switch (c.action) {
    case Action::Tool: v.SetCurrentTool(c.argument); break;
    case Action::Panel: v.ShowSidePanel(c.argument); break;
    case Action::Zoom: v.SetZoom(c.zoom); break;
    case Action::Nothing: break;
  }
  if (c.status) SetStatusText(c.status);
}

template <size_t Index>
int CommandClick(BOOL*) {
  Run(Index);
  return 0;
}

template <size_t Index>
int CommandClick1(HELE, BOOL*) {
  Run(Index);
  return 0;
}

template <size_t... I>
constexpr std::array<ClickHandler, sizeof...(I)> MakeHandlers(std::index_sequence<I...>) {
  return {&CommandClick<I>...};
}
template <size_t... I>
constexpr std::array<ClickHandler1, sizeof...(I)> MakeHandlers1(std::index_sequence<I...>) {
  return {&CommandClick1<I>...};
}

constexpr size_t kCommandCount = 37;
const auto kHandlers = MakeHandlers(std::make_index_sequence<kCommandCount>());
const auto kHandlers1 = MakeHandlers1(std::make_index_sequence<kCommandCount>());

int CommandIndex(int elementId) {
  const auto& commands = Commands();
  for (size_t i = 0; i < commands.size(); ++i)
    for (int e : commands[i].elements)
      if (e == elementId) return static_cast<int>(i);
  return -1;
}

HWND MainWindowHandle() { return XWnd_GetHWND(g_state->mainWindow); }

}  // namespace

ClickHandler ViewerButtonHandler(int elementId) {
  int i = CommandIndex(elementId);
  return i < 0 || static_cast<size_t>(i) >= kHandlers.size() ? nullptr : kHandlers[static_cast<size_t>(i)];
}

ClickHandler1 ViewerButtonHandler1(int elementId) {
  int i = CommandIndex(elementId);
  return i < 0 || static_cast<size_t>(i) >= kHandlers1.size() ? nullptr : kHandlers1[static_cast<size_t>(i)];
}

void SetClipboardText(const GbkText& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (void* data = GlobalLock(block)) {
    std::memcpy(data, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
  }
  OpenClipboard(GetForegroundWindowHandle());
  EmptyClipboard();
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

GbkText DesktopFolder() {
  char folder[MAX_PATH + 1] = {};
  SHGetSpecialFolderPathA(0, folder, CSIDL_DESKTOPDIRECTORY, FALSE);
  return GbkText(folder) + "\\";
}

int PrintViewerDocument(BOOL*) {
  g_state->pdfView->PrintDocument();
  return 0;
}

int RunViewerCommand46(BOOL*) {
  g_state->pdfView->RunCommand46();
  return 0;
}

int ShowViewerDocumentInfo(BOOL*) {
  g_state->pdfView->ShowDocumentInfo();
  return 0;
}

int OpenPdfFromDialog(BOOL*) {
  GbkText path = ShowOpenFileDialog(MainWindowHandle(), DesktopFolder(), "请选择要打开的PDF文件",
                                    "PDF文件(*.pdf)|*.pdf", true);
  // A cancelled dialog gives "": the open document stays.
  if (path.empty() || !ConfirmDocumentChanges()) return 0;
  GbkText password;
  OpenAtlasDocument(path, password);
  return 0;
}

int SaveDocumentCopy(BOOL*) {
  GbkText path = ShowSaveFileDialog(MainWindowHandle(), DesktopFolder(), "请选择另存的位置", "Varentis.pdf",
                                    "PDF文件(*.pdf)|*.pdf", 1, true);
  g_state->pdfView->SaveDocumentAs(path);
  return 0;
}

int SaveCurrentPageAsPdf(HELE, BOOL*) {
  int page = g_state->pdfView->CurrentPage();
  GbkText path = ShowSaveFileDialog(MainWindowHandle(), DesktopFolder(), "请选择保存PDF的位置并输入文件名",
                                    "Morvane.pdf", "PDF文件（*.pdf）|*.pdf", 1, true);
  g_state->pdfView->SavePagesAsPdf(path, std::to_string(static_cast<unsigned>(page + 1)));
  return 0;
}

int ExtractPageText(HELE, BOOL*) {
  GbkText text = g_state->pdfView->GetPageText(g_state->pdfView->CurrentPage() + 1);
  if (text.empty()) {
    SetStatusText("当前页未提取到文字内容。");
    return 0;
  }
  SetClipboardText(text);
  SetStatusText("提取文字完成，你可以按 Ctrl+V 粘贴到聊天窗口、Word等任何位置。");
  return 0;
}

int RotateClockwise(HELE, BOOL*) {
  int r = g_state->pdfView->Rotation();
  g_state->rotationStep = r + 1 == 4 ? 0 : r + 1;
  g_state->pdfView->SetRotation(g_state->rotationStep);
  SetStatusText("顺时针旋转 90 度。");
  return 0;
}

int RotateCounterClockwise(HELE, BOOL*) {
  int r = g_state->pdfView->Rotation();
  g_state->rotationStep = ((r + 3) % 4 + 4) % 4;
  g_state->pdfView->SetRotation(g_state->rotationStep);
  SetStatusText("逆时针旋转 90 度。");
  return 0;
}

int DockSearchWindow(HELE element, BOOL*) {
  g_state->pdfView->SetCurrentTool("Find Text Tool");
  SetStatusText("查找指定的文本关键字,并定位到查找到的位置。");
  HWND w = GetForegroundWindowHandle();
  GbkText title = GetWindowTextOf(w);
  WindowBounds m = GetWindowBounds(MainWindowHandle());
  RECT b{};
  XEle_GetWndClientRect(element, &b);
  if (title != "高级搜索") return 0;
  MoveWindow(w, m.left + b.left, m.top + b.bottom, 270, 61, TRUE);
  std::vector<HWND> children;
  if (EnumChildWindowsByClass(w, children, "") != 7 || children.size() != 7) return 0;
  MoveWindow(children[0], 0, 0, 270, 61, TRUE);
  MoveWindowPartial(children[1], 3, 26, 270, 61);
  MoveWindowPartial(children[2], 211, 0);
  MoveWindowPartial(children[3], 179, 0);
  MoveWindowPartial(children[4], 59, 0);
  MoveWindowPartial(children[5], 5, 8, 50);
  MoveWindowPartial(children[6], 75, 5);
  return 0;
}

int MarkSliderEventHandled(HELE, UINT, POINT*, BOOL* handled) {
  *handled = TRUE;
  return 0;
}

int SetZoomFromSlider(HELE, int position, BOOL*) {
  g_state->pdfView->SetZoom(position < 3 ? 3 : position);
  return 0;
}

void InstallKeyboardHook(KeyHandler handler) {
  if (g_state->keyboardHook != 0) return;
  g_state->keyHandler = handler;
  g_state->keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHookProc, GetModuleHandleA(nullptr), 0);
}

LRESULT KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    KBDLLHOOKSTRUCT key;
    std::memcpy(&key, reinterpret_cast<const void*>(lParam), sizeof key);
    int vk = static_cast<int>(key.vkCode);
    bool modifier = vk >= 160 && vk <= 165;
    if (key.flags < 35) {
      if (vk == 160 || vk == 161) g_state->modifierState = 16;
      if (vk == 162 || vk == 163) g_state->modifierState = 17;
      if (vk == 164 || vk == 165) g_state->modifierState = 18;
      if (vk == 91 || vk == 92) g_state->modifierState = 91;
      if (g_state->keyHandler) g_state->keyHandler(g_state->modifierState, vk, 1);
    } else if (key.flags > 127) {
      if (modifier || vk == 91 || vk == 92) g_state->modifierState = 0;
      if (g_state->keyHandler) g_state->keyHandler(g_state->modifierState, vk, 2);
    }
  }
  return CallNextHookEx(g_state->keyboardHook, code, wParam, lParam);
}

int HandleHookKey(int, int virtualKey, int action) {
  if (virtualKey == 27 && action == 1) g_state->pdfView->SetCurrentTool("Hand Tool");
  return 0;
}

void HandleHookKeyRoutine(int modifierState, int virtualKey, int action) {
  HandleHookKey(modifierState, virtualKey, action);
}
