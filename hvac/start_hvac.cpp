/*
 * Creates and frees this program's globals, and builds and runs its main window. CreateGlobalsHvac
 * allocates the two state objects and the objects they own, then installs this program's variants
 * for all callers; FreeGlobalsHvac deletes them again. ShowMainWindowHvac follows a fixed order:
 * layout, catalog tree, workbook and settings rows, the seven-row check, the catalog trees,
 * events, version texts, and finally the viewer and window. The process ends through EndProcess,
 * which a test hook can replace.
 */
#include "hvac/start_hvac.h"

#include <cstdlib>

#include "catalog/catalog_tree.h"
#include "core/http_request.h"
#include "core/log.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "hvac/catalog_hvac.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "hvac/ocr_request_hvac.h"
#include "hvac/small_variants.h"
#include "maker_data.h"
#include "mainwindow/date_strip.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/snapshot_ocr.h"
#include "mainwindow/tab_strip.h"
#include "mainwindow/tree_interaction.h"
#include "mainwindow/viewer_commands.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/axhost/axhost.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"

namespace {

// When set, this replaces the ending of the process.
std::function<void(int)> g_exitForTesting;

void EndProcess(int code) {
  if (g_exitForTesting) {
    // With the hook set, control returns to the caller, so ShowMainWindowHvac still reaches its
    // return false.
    g_exitForTesting(code);
    return;
  }
  // Keeps the clipboard text the user is told to paste (X11 loses it with
  // the process otherwise).
  ExitProcess(static_cast<UINT>(code));
}

HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }


const GbkText& ConfigRow(size_t n) {
  static const GbkText empty;
  // Rows are numbered from 1. A number out of range, such as ConfigRow(7) when only six rows were
  // read, gives the static empty text.
  return n >= 1 && n <= g_hvac->configRows.size() ? g_hvac->configRows[n - 1] : empty;
}

}  // namespace

void SetProcessExitForTesting(std::function<void(int)> routine) { g_exitForTesting = std::move(routine); }

void CreateGlobalsHvac() {
  // g_state guards against a second call; a repeated call allocates nothing.
  if (g_state) return;
  g_state = new ProgramState();
  g_hvac = new HvacState();
  g_state->viewerControl = new AxHost();
  g_hvac->adoConnection = new AdoConnection();
  g_hvac->adoRecordset = new AdoRecordset();
  g_state->pdfView = new PdfViewControl();
  // This build's variants take the places of their counterparts for every
  // caller.
  UseShortenedMarkerSearch(true);
  UseEditTextSetter(SetEditTextHvac);
  UseOcrRequest(RequestOcrHvac);
}

void FreeGlobalsHvac() {
  if (!g_state) return;
  // The HVAC state and its ADO objects are freed only when they exist.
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
  SetStartFields();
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
  WindowVariant variant;
  variant.tabButtons.assign(std::begin(kHvacTabButtons), std::end(kHvacTabButtons));
  variant.tabPanels.assign(std::begin(kHvacTabPanels), std::end(kHvacTabPanels));
  variant.selectTabClick = SelectTabClickHvac;
  variant.resourceSearch = false;
  RegisterMainWindowEvents(variant);
}

void SetVersionTextsHvac() {
  // The default version; it is replaced when settings row 4 is anything other than "否".
  g_state->versionText = "3.5";
  HXCGUI label = Element(17);
  // An empty row 4 also counts as "not 否". In that case rows 1, 6, 2 and 3 fill the label and the
  // about text.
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
  LoadMainWindowLayout();
  // This build has seven tabs: the shared layout's atlas tab (166, panel 167)
  // would switch nothing here.
  XEle_ShowEle(Element(166), FALSE);
  XEle_ShowEle(Element(167), FALSE);
  // Steps 5 to 8 of the build-up: the catalog tree and its adapter.
  SetUpCatalogTree();

  // The settings rows, read through ADO, must be seven at least.
  OpenConfigWorkbookAdo();
  // The return value is not used; the row count below covers a failed open, which leaves
  // configRows unchanged.
  ReadConfigRowsByPosition();
  size_t rows = g_hvac->configRows.size();
  // Fewer than seven rows shows the message, copies a hint to the clipboard, opens the forum and
  // ends the process.
  if (rows < 7) {
    MessageBoxA(0, SettingsRowsMessage(static_cast<int>(rows)).c_str(), "软件版本信息读取错误！", 48);
    SetClipboardText("请使用与软件版本相匹配的Excel配置文件。");
    ShellOpen(GbkText("https://") + QUILLET_MAKER_FORUM);
    EndProcess(0);
    // Reached only when the test hook stopped EndProcess from ending the process.
    return false;
  }
  WriteLog("启动时是否展开左侧目录：" + ConfigRow(7));
  // Only the exact text "是" turns expansion on.
  XTree_EnableExpand(g_state->catalogTree, ConfigRow(7) == "是" ? TRUE : FALSE);

  LoadCatalogAndTopCategories();
  FillSystemTreeHvac();
  WriteLog("系统自带目录加载完毕！");
  // The user tree is built only when row 4 is not "否".
  if (ConfigRow(4) != "否") FillUserTreeHvac();
  // mycate is dropped in both cases, so it does not outlast the start.
  DropUserCategoryTableHvac();

  SetUpOutlineTreeAndClock();
  RegisterMainWindowEventsHvac();
  SetVersionTextsHvac();
  SetUpViewerAndShowWindow();
  SelectTabHvac(g_state->tabButtons[1]);
  // Shows the workbook failure recorded by ReadUserCategorySheetsHvac, now that the window exists.
  if (!g_hvac->startNotice.empty()) SetStatusText(g_hvac->startNotice);
  return true;
}

void BuildMainWindowHvac() {
  // The UI loop runs only when the window was shown.
  if (!ShowMainWindowHvac()) return;
  XRunXCGUI();
  XExitXCGUI();
}
