/*
 * Builds the main window in a fixed order, then runs the UI loop. LoadMainWindowLayout has to run
 * first. It starts the UI kit, loads the resources and creates g_state->mainWindow, and every
 * Element lookup in this file reads that window. After it, the catalog tree, the outline tree, the
 * handler registrations and the version label fill in elements of that layout.
 * SetUpViewerAndShowWindow then lays the window out and shows it. Handlers are plain functions
 * registered by element id, and the element handles they later need are stored in g_state here.
 */
#include "mainwindow/main_window.h"

#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "core/log.h"
#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "mainwindow/atlas_path_dialog.h"
#include "mainwindow/date_strip.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/resource_search_dialog.h"
#include "mainwindow/snapshot_ocr.h"
#include "mainwindow/tab_strip.h"
#include "mainwindow/tree_interaction.h"
#include "mainwindow/ui_resources.h"
#include "mainwindow/viewer_commands.h"
#include "mainwindow/viewer_hosting.h"
#include "platform/win32/module.h"

namespace {

// Converts GBK text to UTF-16 bytes, the form the UI kit's WideText calls take.
ByteSet Wide(const GbkText& text) { return AnsiToUtf16(text); }

// Finds an element by its layout id in the main window, so it is only valid once
// LoadMainWindowLayout has set g_state->mainWindow.
HELE Element(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

// Registration helpers: look the element up just before registering.
void C(int id, int event, void* handler) { XEle_RegEventC(Element(id), event, handler); }
// C1 is used for handlers whose first parameter is the element, such as the tab handler with
// signature (HELE element, BOOL* handled). C is used for handlers that take no element.
void C1(int id, int event, void* handler) { XEle_RegEventC1(Element(id), event, handler); }
// Window-level messages (menus, timers, close) are registered on the window itself rather than on
// an element.
void W(int event, void* handler) { XWnd_RegEventC(g_state->mainWindow, event, handler); }
template <typename Fn>
void* H(Fn* fn) {
  // Handlers of every signature pass through void*, so each one must match what the kit calls for
  // its event; the compiler does not check that pairing.
  return reinterpret_cast<void*>(fn);
}

// ViewerButtonHandler picks the handler from the element id, so one call wires one viewer button;
// ViewerC1 does the same for handlers that take the element.
void ViewerC(int id) { C(id, XE_BNCLICK, H(ViewerButtonHandler(id))); }
void ViewerC1(int id) { C1(id, XE_BNCLICK, H(ViewerButtonHandler1(id))); }

}  // namespace

// Sets up the catalog tree's look and binds an adapter with seven named columns, but adds no rows.
// In resource mode 0 the group template is read as an XML file by name; any other mode loads it
// through LoadTemplateByMode. The atlas and no-book templates are only stored in g_state, not set
// on the tree.
void SetUpCatalogTree() {
  g_state->catalogTree = Element(1);
  HELE tree = g_state->catalogTree;
  XEle_SetMinSize(tree, 10, 10);
  XEle_SetDragBorder(tree, 4);
  XEle_SetWidth(tree, 300);
  if (g_state->resourceMode == 0) {
    XTree_SetItemTemplateXML(tree, WideText(Wide("tree-gourp.xml")));
  } else {
    XTree_SetItemTemplate(tree, LoadTemplateByMode("tree-gourp.xml"));
  }
  g_state->atlasItemTemplate = LoadTemplateByMode("tree-content.xml");
  g_state->noBookItemTemplate = LoadTemplateByMode("tree-content-nobook.xml");
  XTree_SetConnectLineLength(tree, 0);
  XTree_SetExpandButtonSize(tree, 20, 20);
  XTree_SetItemHeightDefault(tree, 20, 25);
  // The adapter is kept in g_state so that the fill step can add rows under these column names.
  g_state->catalogTreeAdapter = XAdTree_Create();
  XTree_BindAdapter(tree, g_state->catalogTreeAdapter);
  for (const char* column : {"cate1", "cateid", "bookcode", "bookname", "bookfile", "booktotal", "bookid"})
    XAdTree_AddColumn(g_state->catalogTreeAdapter, WideText(Wide(column)));
}

void BuildCatalogTree() {
  SetUpCatalogTree();
  // Expanding is enabled only when config row 7 reads exactly "是" (yes); any other value, empty
  // included, leaves it off.
  XTree_EnableExpand(g_state->catalogTree, ReadConfigItem(7) == "是" ? TRUE : FALSE);

  // The system tree, the user categories (unless row 4 is "否"), and the
  // working table mycate dropped again.
  FillCatalogTrees();
}

// Wires every main-window handler and stores element handles in g_state. Each tab loop stops at
// the shorter of the variant's list and g_state's array, so a seven-entry variant against a longer
// array fills slots 0 to 6 and leaves the rest untouched.
void RegisterMainWindowEvents(const WindowVariant& variant) {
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
  C(29, XE_BNCLICK, H(HandleAtlasPathButton));
  C(37, XE_BNCLICK, H(OpenQqGroupInvite));
  C(42, XE_BNCLICK, H(DoNothingClick));
  C(73, XE_BNCLICK, H(OpenPdfFromDialog));
  C(74, XE_BNCLICK, H(RunViewerCommand46));
  C(75, XE_BNCLICK, H(PrintViewerDocument));
  // A null selectTabClick falls back to SelectTabClick, so a variant only has to supply its own
  // handler when it wants a different one.
  auto* selectTab = variant.selectTabClick ? variant.selectTabClick : SelectTabClick;
  for (size_t i = 0; i < variant.tabButtons.size() && i < g_state->tabButtons.size(); ++i) {
    g_state->tabButtons[i] = Element(variant.tabButtons[i]);
    if (variant.tabButtons[i] == 47) XEle_SetTextColor(g_state->tabButtons[i], MakeRgb(0, 0, 0), 255);
    C1(variant.tabButtons[i], XE_BNCLICK, H(selectTab));
  }
  for (size_t i = 0; i < variant.tabPanels.size() && i < g_state->tabPanels.size(); ++i)
    g_state->tabPanels[i] = Element(variant.tabPanels[i]);
  ViewerC1(60);
  ViewerC1(61);
  ViewerC(92);
  for (int id : {62, 63, 65, 66, 67, 68}) ViewerC1(id);
  C1(69, XE_BNCLICK, H(RotateCounterClockwise));
  C1(70, XE_BNCLICK, H(RotateClockwise));
  for (int id : {71, 72, 77, 78}) ViewerC1(id);
  C1(79, XE_BNCLICK, H(SaveCurrentPageAsPdf));
  C1(80, XE_BNCLICK, H(ExtractPageText));
  C1(141, XE_BNCLICK, H(StartSnapshotCapture));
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
  C1(142, XE_BNCLICK, H(StartSnapshotCapture));
  for (int id : {96, 97, 98}) ViewerC1(id);
  for (int id : {99, 100, 101}) ViewerC(id);
  ViewerC1(102);
  for (int id = 103; id <= 117; ++id) ViewerC(id);
  for (int id : {136, 137, 138, 139}) ViewerC(id);
  for (int id : {118, 119, 120, 121}) ViewerC1(id);
  C1(122, XE_BNCLICK, H(RotateCounterClockwise));
  C1(123, XE_BNCLICK, H(RotateClockwise));
  // A variant can leave out the search buttons 168 to 170; their ids are then never looked up.
  if (variant.resourceSearch) {
    C(168, XE_BNCLICK, H(DoNothingClick));
    C(169, XE_BNCLICK, H(DoNothingClick));
    C(170, XE_BNCLICK, H(ShowResourceSearchDialog));
  }
  C1(143, XE_BNCLICK, H(OpenManual));
  C1(124, XE_BNCLICK, H(OpenForumThread17));
  C1(125, XE_BNCLICK, H(OpenForumThread47));
  C1(144, XE_BNCLICK, H(OpenReleaseLog));
  C1(126, XE_BNCLICK, H(OpenForumBoard));
  C1(127, XE_BNCLICK, H(OpenForumHome));
  C1(128, XE_BNCLICK, H(OpenChatGroup));
  C1(129, XE_BNCLICK, H(CopyEmailAddress));
  C1(130, XE_BNCLICK, H(CopyQqNumber));
  // Button 130 has handlers for click, hover and leave; 131 has handlers for click and hover only.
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
  // The optional panel starts hidden and its toggle button 26 starts checked.
  XEle_ShowEle(g_state->optionalPanel, FALSE);
  XBtn_SetCheck(Element(26), TRUE);
  C(25, XE_BNCLICK, H(ToggleFoldingPanel));
  C(26, XE_BNCLICK, H(ToggleOptionalPanel));
  // Both page boxes show "0" and are aligned the same way before any document is open.
  for (int id : {2, 3}) {
    XEdit_SetText(Element(id), WideText(Wide("0")));
    XEdit_SetTextAlign(Element(id), 2);
  }
  // The page box follows the viewer (events 1, 2 and 4); a page typed into
  // it is gone to, the count only shows.
  XEdit_EnableReadOnly(Element(3), TRUE);
  C1(2, XE_KEYDOWN, H(GoToTypedPage));
  C1(2, XE_KILLFOCUS, H(RestorePageBox));
  InstallKeyboardHook(HandleHookKeyRoutine);
  C(1, XE_TREE_SELECT, H(ShowAtlasHint));
  C(1, XE_TREE_EXPAND, H(OpenAtlasFromTree));
  C(1, XE_SIZE, H(FollowTreeWidth));
  C(1, XE_TREE_TEMP_CREATE, H(AssignAtlasItemTemplate));
  // Template creation assigns the item template; the other template events are only marked
  // handled.
  for (int event : {XE_TREE_TEMP_CREATE_END, XE_TREE_TEMP_DESTROY, XE_TREE_TEMP_ADJUST_COORDINATE})
    C(1, event, H(MarkTemplateEventHandled));
  g_state->viewerHost = Element(41);
  XEle_SetMinSize(Element(43), 300, 10);
  C(41, XE_SIZE, H(FollowViewerHost));
  C(1, XE_RBUTTONUP, H(ShowAtlasContextMenu));
  // XWM_MENU_SELECT gets two handlers, one for the tree's context menu and one for the contact
  // menu (registered further down), both on the same window message.
  W(XWM_MENU_SELECT, H(HandleTreeMenuSelect));
  W(XWM_TIMER, H(HandleMainTimer));
  W(XWM_CLOSE, H(ConfirmMainWindowClose));
  // Timer 100 fires each second and timer 101 every five seconds, both through XWM_TIMER. The
  // snapshot poll uses the separate XWM_XC_TIMER message.
  XWnd_SetTimer(g_state->mainWindow, 100, 1000);
  XWnd_SetTimer(g_state->mainWindow, 101, 5000);
  W(XWM_XC_TIMER, H(PollSnapshotClipboard));
  W(XWM_MENU_SELECT, H(HandleContactMenuSelect));
  W(XWM_MENU_DRAWITEM, H(DrawContactMenuItem));
  W(XWM_MENU_DRAW_BACKGROUND, H(DrawContactMenuBackground));
  g_state->zoomSlider = Element(84);
  // The slider's range is set to 6400; SetZoomFromSlider handles its changes and left-button
  // presses on it are marked handled.
  XSliderBar_SetRange(g_state->zoomSlider, 6400);
  C1(84, XE_LBUTTONDOWN, H(MarkSliderEventHandled));
  C1(84, XE_SLIDERBAR_CHANGE, H(SetZoomFromSlider));
}

// Unless config row 4 is "否" (no), the label shows rows 1 and 6, the about text is built from rows
// 1, 6, 2 and 3, and versionText is replaced; an empty row 4 also takes this branch. With "否", the
// edition label and the fixed versionText are shown.
void SetVersionTexts() {
  g_state->versionText = "3.5";
  HXCGUI label = Element(17);
  if (ReadConfigItem(4) != "否") {
    SetShapeText(label, ReadConfigItem(1) + " " + ReadConfigItem(6));
    g_state->aboutText = "软件名：" + ReadConfigItem(1) + "\r\n" + "版本号：" + ReadConfigItem(6) + "\r\n" +
                         "开发人员：" + ReadConfigItem(2) + "\r\n" + "软件说明：" + ReadConfigItem(3) + "\r\n";
    g_state->versionText = "3.2  子版本号：" + ReadConfigItem(6);
  } else {
    SetShapeText(label, g_state->editionLabel + " " + g_state->versionText);
  }
}

// The resource mode picks the source: 0 reads resource.res from disk, 1 reads a zip archive held
// in memory, and any other value reads a zip file in the program folder. Both zip sources use the
// resource password. The viewer control is created last, once the window exists.
void LoadMainWindowLayout() {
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
  // Both editions share the layout; the title tells a task bar which one runs.
  XWnd_SetTitle(g_state->mainWindow, WideText(Wide("Quillet " + g_state->editionLabel)));
  CreateViewerControl();
}

// The outline adapter gets the columns title and pageno. Element 6 gets its date and time text
// once, at build time.
void SetUpOutlineTreeAndClock() {
  g_state->outlineTree = Element(28);
  XTree_SetItemTemplate(g_state->outlineTree, LoadTemplateByMode("outline.xml"));
  g_state->outlineTreeAdapter = XAdTree_Create();
  XTree_BindAdapter(g_state->outlineTree, g_state->outlineTreeAdapter);
  XAdTree_AddColumn(g_state->outlineTreeAdapter, WideText(Wide("title")));
  XAdTree_AddColumn(g_state->outlineTreeAdapter, WideText(Wide("pageno")));
  SetShapeText(Element(6), FormatDateTime(std::nullopt, 0, 1));
}

// The layout is adjusted only after every element is filled. The window is then shown with 5, the
// Win32 SW_SHOW value.
void SetUpViewerAndShowWindow() {
  BindViewerEvents();
  SetupViewer();
  ShowDateStrip();
  SetStatusText("主页选项卡包含了用户最常使用的功能，更多其它功能请切换到其它选项卡使用。");
  XWnd_AdjustLayout(g_state->mainWindow);
  XWnd_ShowWindow(g_state->mainWindow, 5);
}

// The order matters. Every step after the first looks elements up in the window that
// LoadMainWindowLayout creates. SelectTab reads tabButtons[1], which RegisterMainWindowEvents
// fills, so by default the window opens on element 47's tab.
void ShowMainWindow() {
  LoadMainWindowLayout();
  BuildCatalogTree();
  SetUpOutlineTreeAndClock();
  RegisterMainWindowEvents();
  SetVersionTexts();
  SetUpViewerAndShowWindow();
  SelectTab(g_state->tabButtons[1]);
}

void BuildMainWindow() {
  ShowMainWindow();
  XRunXCGUI();
  XExitXCGUI();
}
