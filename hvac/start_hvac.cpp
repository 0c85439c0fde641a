#include "hvac/start_hvac.h"

#include <cstdio>
#include <cstdlib>

#include "catalog/catalog_tree.h"
#include "core/log.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "hvac/catalog_hvac.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "hvac/small_variants.h"
#include "maker_data.h"
#include "mainwindow/date_strip.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/tab_strip.h"
#include "mainwindow/tree_interaction.h"
#include "mainwindow/viewer_commands.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/axhost/axhost.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"

extern "C" const char xcgui_image_begin[];
extern "C" const char xcgui_image_end[];

const char* const kResourcePassword = "kelvarodumistanq";
HvacState* g_hvac = nullptr;

namespace {

std::function<void(int)> g_exitForTesting;

void EndProcess(int code) {
  if (g_exitForTesting) {
    g_exitForTesting(code);
    return;
  }
  std::_Exit(code);
}

ByteSet Wide(const GbkText& text) { return AnsiToUtf16(text); }

HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

void C(int id, int event, void* handler) { XEle_RegEventC(Element(id), event, handler); }
void C1(int id, int event, void* handler) { XEle_RegEventC1(Element(id), event, handler); }
void W(int event, void* handler) { XWnd_RegEventC(g_state->mainWindow, event, handler); }
template <typename Fn>
void* H(Fn* fn) {
  return reinterpret_cast<void*>(fn);
}
void ViewerC(int id) { C(id, XE_BNCLICK, H(ViewerButtonHandler(id))); }
void ViewerC1(int id) { C1(id, XE_BNCLICK, H(ViewerButtonHandler1(id))); }

const GbkText& ConfigRow(size_t n) {
  static const GbkText empty;
  return n >= 1 && n <= g_hvac->configRows.size() ? g_hvac->configRows[n - 1] : empty;
}

// Steps 5 to 8 of the build-up: the catalog tree and its adapter.
void SetUpCatalogTree() {
  g_state->catalogTree = Element(1);
  HELE tree = g_state->catalogTree;
  XEle_SetMinSize(tree, 10, 10);
  XEle_SetDragBorder(tree, 4);
  XEle_SetWidth(tree, 300);
  if (g_state->resourceMode == 0) XTree_SetItemTemplateXML(tree, WideText(Wide("tree-gourp.xml")));
  else XTree_SetItemTemplate(tree, LoadTemplateByMode("tree-gourp.xml"));
  g_state->atlasItemTemplate = LoadTemplateByMode("tree-content.xml");
  g_state->noBookItemTemplate = LoadTemplateByMode("tree-content-nobook.xml");
  XTree_SetConnectLineLength(tree, 0);
  XTree_SetExpandButtonSize(tree, 20, 20);
  XTree_SetItemHeightDefault(tree, 20, 25);
  g_state->catalogTreeAdapter = XAdTree_Create();
  XTree_BindAdapter(tree, g_state->catalogTreeAdapter);
  for (const char* column : {"cate1", "cateid", "bookcode", "bookname", "bookfile", "booktotal", "bookid"})
    XAdTree_AddColumn(g_state->catalogTreeAdapter, WideText(Wide(column)));
}

}  // namespace

void SetProcessExitForTesting(std::function<void(int)> routine) { g_exitForTesting = std::move(routine); }

void EnsureXcguiDll() {
  GbkText target = win32::CurrentDirectory() + "\\XCGUI.dll";
  if (!PathFileExistsA(target.c_str())) {
    if (FILE* f = std::fopen(win32::NativePath(target).c_str(), "wb")) {
      std::fwrite(xcgui_image_begin, 1, static_cast<size_t>(xcgui_image_end - xcgui_image_begin), f);
      std::fclose(f);
    }
  }
  Sleep(10);
}

void CreateGlobalsHvac() {
  if (g_state) return;
  g_state = new ProgramState();
  g_hvac = new HvacState();
  g_state->viewerControl = new AxHost();
  g_hvac->adoConnection = new AdoConnection();
  g_hvac->adoRecordset = new AdoRecordset();
  g_state->pdfView = new PdfViewControl();
}

void FreeGlobalsHvac() {
  if (!g_state) return;
  if (g_hvac) {
    delete g_hvac->adoConnection;
    delete g_hvac->adoRecordset;
    delete g_hvac;
    g_hvac = nullptr;
  }
  delete g_state->pdfView;
  delete g_state->viewerControl;
  delete g_state;
  g_state = nullptr;
}

int StartRoutineHvac() {
  g_state->resourcePassword = kResourcePassword;
  g_state->editionLabel = ProgramEditionLabel();
  WriteLog("当前专业版本：" + g_state->editionLabel);
  g_state->resourceMode = 1;
  BuildMainWindowHvac();
  return 0;
}

GbkText SettingsRowsMessage(int rowsRead) {
  return "请使用与软件版本相匹配的Excel配置文件。出现该信息意味着程序可能无法正确读取你计算机上的自定义配置文件。\r\n"
         "当前版本需要使用的Excel配置文件配置行数为7行，但软件只能读取到" +
         std::to_string(rowsRead) +
         "行，如果原版本能够正常运行，请阅读原版中默认的Excel文件配置中的说明。\r\n"
         "错误信息已自动复制到剪贴板，稍后将自动打开问题反馈网页，请按 Ctrl+V 粘贴反馈。";
}

void RegisterMainWindowEventsHvac() {
  C(7, XE_BNCLICK, H(PrintViewerDocument));
  C(8, XE_BNCLICK, H(ShowDeprecatedNotice));
  C(5, XE_BNCLICK, H(ShowSettingsDialog));
  C(10, XE_BNCLICK, H(ShowAboutDialog));
  g_state->sidePanelButton = Element(22);
  g_state->sidePanel = Element(21);
  C(22, XE_BNCLICK, H(ToggleSidePanel));
  C(32, XE_BNCLICK, H(ToggleKeepOnTop));
  C(31, XE_BNCLICK, H(OpenQqChat));
  C(30, XE_BNCLICK, H(OpenForumRootPlain));
  C(37, XE_BNCLICK, H(OpenQqGroupInvite));
  C(42, XE_BNCLICK, H(DoNothingClick));
  C(73, XE_BNCLICK, H(OpenPdfFromDialog));
  C(74, XE_BNCLICK, H(RunViewerCommand46));
  C(75, XE_BNCLICK, H(PrintViewerDocument));
  // Seven tabs: button 166 and panel 167 are neither looked up nor registered.
  for (int i = 0; i < 7; ++i) {
    g_state->tabButtons[i] = Element(kHvacTabButtons[i]);
    if (kHvacTabButtons[i] == 47) XEle_SetTextColor(g_state->tabButtons[i], MakeRgb(0, 0, 0), 255);
    C1(kHvacTabButtons[i], XE_BNCLICK, H(SelectTabClickHvac));
  }
  for (int i = 0; i < 7; ++i) g_state->tabPanels[i] = Element(kHvacTabPanels[i]);
  ViewerC1(60);
  ViewerC1(61);
  ViewerC(92);
  for (int id : {62, 63, 65, 66, 67, 68}) ViewerC1(id);
  C1(69, XE_BNCLICK, H(RotateCounterClockwise));
  C1(70, XE_BNCLICK, H(RotateClockwise));
  for (int id : {71, 72, 77, 78}) ViewerC1(id);
  C1(79, XE_BNCLICK, H(SaveCurrentPageAsPdf));
  C1(80, XE_BNCLICK, H(ExtractPageText));
  C1(81, XE_BNCLICK, H(OpenForumBoard));
  C1(82, XE_BNCLICK, H(OpenForumHome));
  C1(83, XE_BNCLICK, H(OpenChatGroup));
  C1(85, XE_BNCLICK, H(DockSearchWindow));
  C(86, XE_BNCLICK, H(OpenPdfFromDialog));
  C(87, XE_BNCLICK, H(RunViewerCommand46));
  C(88, XE_BNCLICK, H(SaveDocumentCopy));
  C(89, XE_BNCLICK, H(PrintViewerDocument));
  C(90, XE_BNCLICK, H(ShowViewerDocumentInfo));
  C1(93, XE_BNCLICK, H(SaveCurrentPageAsPdf));
  C1(94, XE_BNCLICK, H(ShowInDevelopmentNotice));
  for (int id : {96, 97, 98}) ViewerC1(id);
  for (int id : {99, 100, 101}) ViewerC(id);
  ViewerC1(102);
  for (int id = 103; id <= 117; ++id) ViewerC(id);
  for (int id : {136, 137, 138, 139}) ViewerC(id);
  for (int id : {118, 119, 120, 121}) ViewerC1(id);
  C1(122, XE_BNCLICK, H(RotateCounterClockwise));
  C1(123, XE_BNCLICK, H(RotateClockwise));
  // 168, 169 and 170 (resource search): this build has no resource index.
  C1(143, XE_BNCLICK, H(OpenManual));
  C1(124, XE_BNCLICK, H(OpenForumThread17));
  C1(125, XE_BNCLICK, H(OpenForumThread47));
  C1(144, XE_BNCLICK, H(OpenReleaseLog));
  C1(126, XE_BNCLICK, H(OpenForumBoard));
  C1(127, XE_BNCLICK, H(OpenForumHome));
  C1(128, XE_BNCLICK, H(OpenChatGroup));
  C1(129, XE_BNCLICK, H(CopyEmailAddress));
  C1(130, XE_BNCLICK, H(CopyQqNumber));
  C1(130, XE_MOUSESTAY, H(HoverQqButton));
  C1(130, XE_MOUSELEAVE, H(LeaveQqButton));
  C1(131, XE_BNCLICK, H(CopyWechatId));
  C1(131, XE_MOUSESTAY, H(HoverWechatButton));
  for (int id : {132, 133, 134, 135}) ViewerC1(id);
  C(91, XE_BNCLICK, H(ShowDevelopmentNotice));
  g_state->tabPanelArea = Element(64);
  g_state->foldingPanel = Element(23);
  g_state->optionalPanel = Element(24);
  g_state->foldingPanelGap = Element(27);
  XEle_ShowEle(g_state->optionalPanel, FALSE);
  XBtn_SetCheck(Element(26), TRUE);
  C(25, XE_BNCLICK, H(ToggleFoldingPanel));
  C(26, XE_BNCLICK, H(ToggleOptionalPanel));
  for (int id : {2, 3}) {
    XEdit_SetText(Element(id), WideText(Wide("0")));
    XEdit_SetTextAlign(Element(id), 2);
  }
  InstallKeyboardHook(HandleHookKeyRoutine);
  C(1, XE_TREE_SELECT, H(ShowAtlasHint));
  C(1, XE_TREE_EXPAND, H(OpenAtlasFromTree));
  C(1, XE_SIZE, H(FollowTreeWidth));
  C(1, XE_TREE_TEMP_CREATE, H(AssignAtlasItemTemplate));
  for (int event : {XE_TREE_TEMP_CREATE_END, XE_TREE_TEMP_DESTROY, XE_TREE_TEMP_ADJUST_COORDINATE})
    C(1, event, H(MarkTemplateEventHandled));
  g_state->viewerHost = Element(41);
  XEle_SetMinSize(Element(43), 300, 10);
  C(41, XE_SIZE, H(FollowViewerHost));
  C(1, XE_RBUTTONUP, H(ShowAtlasContextMenu));
  W(XWM_MENU_SELECT, H(HandleTreeMenuSelect));
  W(XWM_TIMER, H(HandleMainTimer));
  XWnd_SetTimer(g_state->mainWindow, 100, 1000);
  XWnd_SetTimer(g_state->mainWindow, 101, 5000);
  W(XWM_MENU_SELECT, H(HandleContactMenuSelect));
  W(XWM_MENU_DRAWITEM, H(DrawContactMenuItem));
  W(XWM_MENU_DRAW_BACKGROUND, H(DrawContactMenuBackground));
  g_state->zoomSlider = Element(84);
  XSliderBar_SetRange(g_state->zoomSlider, 6400);
  C1(84, XE_LBUTTONDOWN, H(MarkSliderEventHandled));
  C1(84, XE_SLIDERBAR_CHANGE, H(SetZoomFromSlider));
}

void SetVersionTextsHvac() {
  g_state->versionText = "3.5";
  HXCGUI label = Element(17);
  if (ConfigRow(4) != "否") {
    SetShapeText(label, ConfigRow(1) + " " + ConfigRow(6));
    g_state->aboutText = "软件名：" + ConfigRow(1) + "\r\n" + "版本号：" + ConfigRow(6) + "\r\n" + "开发人员：" +
                         ConfigRow(2) + "\r\n" + "软件说明：" + ConfigRow(3) + "\r\n";
    g_state->versionText = "3.2  子版本号：" + ConfigRow(6);
  } else {
    SetShapeText(label, g_state->editionLabel + " " + g_state->versionText);
  }
}

bool ShowMainWindowHvac() {
  XInitXCGUI(WideText(Wide("")));
  if (g_state->resourceMode == 0) {
    XC_LoadResource(WideText(Wide("resource.res")));
  } else if (g_state->resourceMode == 1) {
    XC_LoadResourceZipMem(ResourceArchiveData(), ResourceArchiveLength(), WideText(Wide("resource.res")),
                          WideText(Wide(g_state->resourcePassword)));
  } else {
    XC_LoadResourceZip(WideText(Wide(win32::ProgramFolder() + "\\建设工程Quillet.zip")),
                       WideText(Wide("resource.res")), WideText(Wide(g_state->resourcePassword)));
  }
  g_state->mainWindow = LoadLayoutByMode("main.xml", 0);
  CreateViewerControl();
  SetUpCatalogTree();

  // The settings rows, read through ADO, must be seven at least.
  OpenConfigWorkbookAdo();
  ReadConfigRowsByPosition();
  size_t rows = g_hvac->configRows.size();
  if (rows < 7) {
    MessageBoxA(0, SettingsRowsMessage(static_cast<int>(rows)).c_str(), "软件版本信息读取错误！", 48);
    SetClipboardText("请使用与软件版本相匹配的Excel配置文件。");
    ShellOpen(GbkText("https://") + QUILLET_MAKER_FORUM);
    EndProcess(0);
    return false;
  }
  WriteLog("启动时是否展开左侧目录：" + ConfigRow(7));
  XTree_EnableExpand(g_state->catalogTree, ConfigRow(7) == "是" ? TRUE : FALSE);

  LoadCatalogAndTopCategories();
  FillSystemTreeHvac();
  WriteLog("系统自带目录加载完毕！");
  if (ConfigRow(4) != "否") FillUserTreeHvac();
  DropUserCategoryTableHvac();

  g_state->outlineTree = Element(28);
  XTree_SetItemTemplate(g_state->outlineTree, LoadTemplateByMode("outline.xml"));
  g_state->outlineTreeAdapter = XAdTree_Create();
  XTree_BindAdapter(g_state->outlineTree, g_state->outlineTreeAdapter);
  XAdTree_AddColumn(g_state->outlineTreeAdapter, WideText(Wide("title")));
  XAdTree_AddColumn(g_state->outlineTreeAdapter, WideText(Wide("pageno")));
  SetShapeText(Element(6), FormatDateTime(std::nullopt, 0, 1));
  RegisterMainWindowEventsHvac();
  SetVersionTextsHvac();
  BindViewerEvents();
  SetupViewer();
  ShowDateStrip();
  SetStatusText("主页选项卡包含了用户最常使用的功能，更多其它功能请切换到其它选项卡使用。");
  XWnd_AdjustLayout(g_state->mainWindow);
  XWnd_ShowWindow(g_state->mainWindow, 5);
  SelectTabHvac(g_state->tabButtons[1]);
  return true;
}

void BuildMainWindowHvac() {
  if (!ShowMainWindowHvac()) return;
  XRunXCGUI();
  XExitXCGUI();
}
