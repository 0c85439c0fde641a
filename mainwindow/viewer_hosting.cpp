/*
 * Hosts the PDF viewer control in the main window and reacts to what it reports.
 * CreateViewerControl registers MorvaneCore.ocx and creates the control through the shared host.
 * BindViewerEvents routes each of the control's events to one of the handlers here, and
 * SetupViewer configures the control and opens the default atlas. The handlers keep the status
 * bar's page box, the zoom slider and the status text in step with the control, all through
 * g_state, so its host and pdfView must exist before any of them runs. ConfirmDocumentChanges and
 * ConfirmMainWindowClose stand between the user and lost edits.
 */
#include "mainwindow/viewer_hosting.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/pdf_view_control.h"
#include "platform/viewer/morvane_core.h"
#include "platform/viewer/morvane_ids.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"
#include "platform/xcgui/xcgui_import.h"

// The library registers itself through its DllRegisterServer export. path receives the file used,
// and errorText names the step that failed when false is returned.
bool RegisterViewerControlFile(GbkText& path, GbkText& errorText) {
  path = win32::ProgramFolder() + "\\MorvaneCore.ocx";
  char shortPath[256];
  // The buffer is filled with spaces and terminated, so it holds a string before GetShortPathNameA
  // writes the short form that LoadLibraryA then gets.
  std::memset(shortPath, ' ', 255);
  shortPath[255] = 0;
  GetShortPathNameA(path.c_str(), shortPath, 255);
  HMODULE module = LoadLibraryA(shortPath);
  if (!module) {
    errorText = "LoadLibrary失败";
    return false;
  }
  auto registerServer = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, "DllRegisterServer"));
  if (!registerServer) {
    errorText = "GetProcAddress失败";
    FreeLibrary(module);
    return false;
  }
  // The value DllRegisterServer returns is not checked, so true only means the library loaded and
  // its entry point was called; the library is freed right after.
  registerServer();
  FreeLibrary(module);
  return true;
}

void CreateViewerControl() {
  GbkText path, error;
  // The control window is created whatever registration reports; the path and error text are not
  // used.
  RegisterViewerControlFile(path, error);
  g_state->viewerWindow = g_state->viewerControl->CreateControlWindow(
      XWnd_GetHWND(g_state->mainWindow), MORVANE_CORE_CLASS_ID, 0, 0, 200, 200, 0);
}

void IgnoreViewerEvent(intptr_t, std::vector<AxVariant>&) {}

bool ConfirmDocumentChanges() {
  const PdfViewControl& v = *g_state->pdfView;
  if (!v.Modified()) return true;
  const GbkText path = v.DocumentPath();
  // The name after the last separator of either kind (npos + 1 is 0).
  const size_t start = std::max(win32::GbkFindLast(path, '\\') + 1, win32::GbkFindLast(path, '/') + 1);
  const HWND owner = XWnd_GetHWND(g_state->mainWindow);
  // With "C:\docs/a.pdf" the two searches give 3 and 8, so the question names "a.pdf".
  const int answer = win32::MessageBoxWithButtons(owner, "是否保存对“" + path.substr(start) + "”的修改？",
                                                  GetWindowTextOf(owner), MB_YESNOCANCEL | MB_ICONQUESTION,
                                                  {"保存", "不保存", "取消"});
  if (answer == IDCANCEL) return false;
  // Any answer other than 取消 and 保存, that is 不保存, lets the document go unsaved.
  if (answer != IDYES) return true;
  v.RunCommand46();
  // Still modified after the command means the save did not take place, so the caller must keep
  // the document.
  return !v.Modified();
}

int ConfirmMainWindowClose(BOOL* handled) {
  // A second close request while the question is open waits for its answer.
  static bool asking = false;
  if (asking) {
    *handled = TRUE;
    return 0;
  }
  asking = true;
  // The modal question runs its own message loop, which is how a second close can arrive; setting
  // handled stops the close when the document must stay.
  if (!ConfirmDocumentChanges()) *handled = TRUE;
  asking = false;
  return 0;
}

void ShowPageBox() {
  const PdfViewControl& v = *g_state->pdfView;
  const int count = v.PageCount();
  // CurrentPage is zero-based, so index 0 shows as 1.
  SetEditText(XC_GetObjectByID(g_state->mainWindow, 2), count > 0 ? std::to_string(v.CurrentPage() + 1) : "0");
  SetEditText(XC_GetObjectByID(g_state->mainWindow, 3), std::to_string(count > 0 ? count : 0));
}

void FollowViewerPage(intptr_t, std::vector<AxVariant>&) { ShowPageBox(); }

int GoToTypedPage(HELE element, uintptr_t key, intptr_t, BOOL* handled) {
  // Only Enter (13) and Esc (27) are taken; other keys return without setting handled, so the edit
  // processes them as usual.
  if (key != 13 && key != 27) return 0;
  if (key == 13) {
    GbkText typed = GetEditText(element);
    while (!typed.empty() && typed.front() == ' ') typed.erase(0, 1);
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    // At most nine digits keeps std::stoi within int range, so it cannot throw here. " 12 " trims
    // to "12" and goes to index 11 when the document has at least 12 pages, while "0", "-3" or
    // "abc" give page 0 and change nothing.
    const bool digits = !typed.empty() && typed.size() <= 9 &&
                        typed.find_first_not_of("0123456789") == GbkText::npos;
    const int page = digits ? std::stoi(typed) : 0;
    if (page >= 1 && page <= g_state->pdfView->PageCount()) g_state->pdfView->SetCurrentPage(page - 1);
  }
  // Rewriting the box after either key replaces what was typed with the page actually shown.
  ShowPageBox();
  *handled = TRUE;
  return 0;
}

int RestorePageBox(HELE, BOOL*) {
  ShowPageBox();
  return 0;
}

void SyncZoomSlider(intptr_t, std::vector<AxVariant>&) {
  // The control's zoom value becomes the slider position unchanged; the redraw shows the move at
  // once.
  XSliderBar_SetPos(g_state->zoomSlider, g_state->pdfView->Zoom());
  XEle_RedrawEle(g_state->zoomSlider, TRUE);
}

void StartExplorerWith(const GbkText& path) {
  GbkText commandLine = "explorer.exe " + path;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into its command line, so a mutable buffer is passed. When the
  // process cannot start, nothing is reported.
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForInputIdle(process.hProcess, 1000);
    // Both handles are closed right away; the started process keeps running on its own.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
}

void ViewerContextMenuHandler(intptr_t, std::vector<AxVariant>& args) {
  // Item numbers follow the order of the three entries given to SetContextMenuItems in
  // SetupViewer; 0 (no argument) and any other number do nothing.
  int item = args.empty() ? 0 : static_cast<int>(args[0].ToInt());
  if (item == 1) {
    g_state->pdfView->PrintDocument();
  } else if (item == 2) {
    // The path is stored in g_state before the existence check, so it is recorded even when the
    // file is missing.
    g_state->currentAtlasFile = g_state->pdfView->DocumentPath();
    if (FileExists(g_state->currentAtlasFile)) {
      StartExplorerWith(g_state->currentAtlasFile);
    } else {
      MessageBoxA(0, ("该图集文件不存在，请检查：\r\n" + g_state->currentAtlasFile).c_str(), "找不到图集文件。", 0);
    }
  } else if (item == 3) {
    g_state->pdfView->ShowDocumentInfo();
  }
}

void ShowModifiedHint(intptr_t, std::vector<AxVariant>&) {
  SetStatusText("你已经修改了当前PDF文件的内容，如有必要，请不要忘记保存。");
}

void ShowDoubleClickHint(intptr_t, std::vector<AxVariant>&) { SetStatusText("你点我两下干啥，哼！"); }

void ResetViewerTool(intptr_t, std::vector<AxVariant>&) { g_state->pdfView->SetCurrentTool("Hand Tool"); }

void ShowOpenError(intptr_t, std::vector<AxVariant>& args) {
  static const char* const kTexts[] = {
      "文件错误：文件没有找到或者文件无法打开。 ",
      "格式错误：不是一个 PDF 文件或者文件已损坏。",
      "密码无效， 请输入文档的正确密码。 ",
      "该文档由不支持的安全处理程序加密。 ",
      "该文档由数字证书加密， 当前用户没有正确的证书。 ",
      "URL 地址无效。",
      "下载远程文件失败。 ",
  };
  int code = args.empty() ? 0 : static_cast<int>(args[0].ToInt());
  // Codes 1 to 7 pick kTexts[code - 1], so code 2 shows the format error; other codes leave the
  // status bar unchanged.
  if (code >= 1 && code <= 7) SetStatusText(kTexts[code - 1]);
}

void ShowViewerStatusText(intptr_t, std::vector<AxVariant>& args) {
  SetStatusText(args.empty() ? GbkText() : args[0].ToText());
}

void ClearViewerEventFlag(intptr_t, std::vector<AxVariant>& args) {
  // Replacing the first argument with false only reaches the control when that argument is by
  // reference, because the host's sink writes back only such arguments.
  if (!args.empty()) args[0] = AxVariant::FromBool(false);
}

void ShowViewerErrorBox(intptr_t, std::vector<AxVariant>& args) {
  GbkText text = args.empty() ? GbkText() : args[0].ToText();
  MessageBoxA(0, ("我也不知道出了什么问题，囧~到网站或者群里问问管理吧。。。\r\n" + text).c_str(),
              "人才啊，你这都搞出错。", 0);
  SetStatusText(text);
}

void BindViewerEvents() {
  using namespace morvane;
  // There is one slot per event identifier from 1 to kEventCount, and slot 0 is never bound. Every
  // event starts with the do-nothing handler.
  AxEventHandler handlers[kEventCount + 1] = {};
  for (AxEventHandler& h : handlers) h = IgnoreViewerEvent;
  handlers[kEventPageChanged] = FollowViewerPage;
  handlers[kEventDocumentOpened] = FollowViewerPage;
  handlers[kEventDocumentClosed] = FollowViewerPage;
  handlers[kEventZoomChanged] = SyncZoomSlider;
  handlers[kEventMenuItem] = ViewerContextMenuHandler;
  handlers[kEventDocumentChanged] = ShowModifiedHint;
  handlers[kEventDoubleClick] = ShowDoubleClickHint;
  handlers[kEventToolFinished] = ResetViewerTool;
  handlers[kEventOpenFailed] = ShowOpenError;
  handlers[kEventStatusText] = ShowViewerStatusText;
  handlers[kEventBeforeLink] = ClearViewerEventFlag;
  handlers[kEventError] = ShowViewerErrorBox;
  // BindEvent fails for events the control does not declare; those results are ignored.
  for (int event = 1; event <= kEventCount; ++event) g_state->viewerControl->BindEvent(event, handlers[event], 0);
}

void SetupViewer() {
  const PdfViewControl& v = *g_state->pdfView;
  v.SetSwitch18(true);
  v.SetSwitch76(true);
  v.SetSwitch17(true);
  v.SetSwitch116(true);
  v.SetSwitch49(false);
  v.SetSwitch19(false);
  v.SetSwitch105(true);
  for (int index = 0; index <= 4; ++index) v.SetIndexedSwitch16(index, false);
  v.SetIndexedSwitch16(31, true);
  // The comma-separated entries become context-menu items 1, 2 and 3, which
  // ViewerContextMenuHandler handles.
  v.SetContextMenuItems("打印,用本机默认PDF软件打开,查看文档信息");
  v.LoadLanguageFile("lang_zh_cn.xml");
  v.SetSwitch105(true);
  v.LoadDecryptPlugin("decrypt.fzip");
  GbkText path, password;
  // An empty path and password open the default atlas.
  OpenAtlasDocument(path, password);
}

void OpenAtlasDocument(GbkText& path, GbkText& password) {
  if (path.empty()) path = win32::ProgramFolder() + "\\16G101-1.pdf";
  // The current document is closed without ConfirmDocumentChanges being called here.
  g_state->pdfView->CloseDocument();
  g_state->pdfView->OpenDocument(path, password);
}

void OpenAtlasDocument(const GbkText& path) {
  // The path is copied because the other overload may write the default path back into it.
  GbkText p = path, password;
  OpenAtlasDocument(p, password);
}
