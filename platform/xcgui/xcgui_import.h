// The UI kit as the program calls it: every function of XCGUI.dll that the
// program uses, by its exported name. XCGUI.dll is loaded at the first call
// (program folder first, then the current directory) and each export is
// looked up by name at its first use; a missing library or export ends the
// program with the binding message (win32::BindExport).
//
// Handles are 32-bit values; texts are UTF-16 (WCHAR, zero-terminated).
// The layout and template format is described in resources/ui/README.md.
#pragma once
#include "platform/win32/win_types.h"

typedef uint32_t HXCGUI;    // any kit object
typedef uint32_t HWINDOW;   // window or modal window
typedef uint32_t HELE;      // element
typedef uint32_t HTEMP;     // item template
typedef uint32_t HMENUX;    // pop-up menu
typedef uint32_t HIMAGE;    // picture
typedef uint32_t HFONTX;    // font
typedef uint32_t HDRAW;     // drawing context, valid while its event runs

// Special tree item ids and insert positions.
#define XC_ID_ROOT 0
#define XC_ID_ERROR (-1)
#define XC_ID_FIRST (-2)
#define XC_ID_LAST (-3)

// Template types.
#define XC_TEMPLATE_TREE 1
#define XC_TEMPLATE_LIST 12

// Layout size types (XEle_SetLayoutWidth).
#define XC_LAYOUT_SIZE_FIXED 0
#define XC_LAYOUT_SIZE_FILL 1
#define XC_LAYOUT_SIZE_AUTO 2

// Drag borders (XEle_SetDragBorder), may be combined.
#define XC_DRAG_BORDER_LEFT 1
#define XC_DRAG_BORDER_TOP 2
#define XC_DRAG_BORDER_RIGHT 4
#define XC_DRAG_BORDER_BOTTOM 8

// Menu item flags.
#define XC_MENU_ITEM_CHECK 1
#define XC_MENU_ITEM_DISABLE 4
#define XC_MENU_ITEM_SEPARATOR 8

// Text alignment of XDraw_SetTextAlign and XEdit_SetTextAlign.
#define XC_TEXT_ALIGN_LEFT 0
#define XC_TEXT_ALIGN_CENTER 1
#define XC_TEXT_ALIGN_RIGHT 2
#define XC_TEXT_ALIGN_VCENTER 4
#define XC_TEXT_ALIGN_BOTTOM 8

// Font styles of XFont_Create2, may be combined.
#define XC_FONT_BOLD 1
#define XC_FONT_ITALIC 2
#define XC_FONT_UNDERLINE 4
#define XC_FONT_STRIKEOUT 8

// Element events and the arguments their handlers receive (kind C). With
// XEle_RegEventC1 and XEle_RegEventC2 the handler receives the element
// (HELE) first, then the same arguments. Every handler returns int and gets
// the handled flag last: setting it stops later handlers and the kit's own
// reaction to the event.
#define XE_MOUSESTAY 7        // pointer rests on the element: (BOOL*)
#define XE_MOUSELEAVE 8       // pointer leaves the element: (BOOL*)
#define XE_LBUTTONDOWN 10     // (UINT flags, POINT* pt, BOOL*), pt in element client coordinates
#define XE_LBUTTONUP 11       // (UINT flags, POINT* pt, BOOL*)
#define XE_RBUTTONDOWN 12     // (UINT flags, POINT* pt, BOOL*)
#define XE_RBUTTONUP 13       // (UINT flags, POINT* pt, BOOL*)
#define XE_LBUTTONDBCLICK 14  // (UINT flags, POINT* pt, BOOL*)
#define XE_KILLFOCUS 32       // the element lost the keyboard focus: (BOOL*)
#define XE_BNCLICK 34         // button or check button clicked: (BOOL*)
#define XE_SIZE 36            // element size changed: (int flags, BOOL*)
#define XE_KEYDOWN 39         // key pressed in the element: (uintptr_t virtual key, intptr_t 0, BOOL*);
                              // handled: the element does not see the key
#define XE_SLIDERBAR_CHANGE 63            // slider position: (int pos, BOOL*)
#define XE_TREE_TEMP_CREATE 121           // (XTreeItemRecord* item, BOOL*)
#define XE_TREE_TEMP_CREATE_END 122       // (XTreeItemRecord* item, BOOL*)
#define XE_TREE_TEMP_DESTROY 123          // (XTreeItemRecord* item, BOOL*)
#define XE_TREE_TEMP_ADJUST_COORDINATE 124  // (XTreeItemRecord* item, BOOL*)
#define XE_TREE_SELECT 126                // (int itemId, BOOL*)
#define XE_TREE_EXPAND 127                // (int itemId, BOOL expanded, BOOL*)
#define XE_LIST_SELECT 128                // (int item, BOOL*)

// Window events (XWnd_RegEventC).
#define XWM_CLOSE 0x0010            // the window is asked to close (its close button, the window manager,
                                    // XWnd_CloseWindow): (BOOL*); handled: it stays open
#define XWM_TIMER 0x0113            // window timer (XWnd_SetTimer): (UINT timerId, BOOL*)
#define XWM_XC_TIMER 0x7005         // kit timer (XWnd_SetXCTimer): (UINT timerId, BOOL*)
#define XWM_MENU_SELECT 0x700D      // menu item chosen: (int itemId, BOOL*)
#define XWM_MENU_DRAW_BACKGROUND 0x700F  // (HDRAW, XMenuDrawBackgroundRecord*, BOOL*)
#define XWM_MENU_DRAWITEM 0x7010    // (HDRAW, XMenuDrawItemRecord*, BOOL*)

// A tree item as the template events hand it over: the handler may put
// another template into hTemp during XE_TREE_TEMP_CREATE.
struct XTreeItemRecord {
  int itemId;
  int depth;
  int height;
  int selectedHeight;
  int state;  // 1 selected, 2 expanded
  HTEMP hTemp;
};

// An owner-drawn menu item (XWM_MENU_DRAWITEM).
struct XMenuDrawItemRecord {
  HMENUX hMenu;
  HWINDOW hWindow;  // the menu's own window
  int itemId;
  int state;  // 1 hovered, 4 disabled
  RECT rcItem;
  HIMAGE hIcon;
  int reserved;
  const WCHAR* text;
};

// An owner-drawn menu background (XWM_MENU_DRAW_BACKGROUND).
struct XMenuDrawBackgroundRecord {
  HMENUX hMenu;
  HWINDOW hWindow;  // the menu's own window
  int parentItemId;
};

// Handler signatures, per event.
typedef int (*XEventClick)(BOOL* pbHandled);                          // 34, 7, 8
typedef int (*XEventClick1)(HELE hEle, BOOL* pbHandled);              // 34, 7, 8 (C1, C2)
typedef int (*XEventMouse)(UINT flags, POINT* pt, BOOL* pbHandled);   // 10 .. 14
typedef int (*XEventMouse1)(HELE hEle, UINT flags, POINT* pt, BOOL* pbHandled);
typedef int (*XEventSize)(int flags, BOOL* pbHandled);                // 36
typedef int (*XEventSize1)(HELE hEle, int flags, BOOL* pbHandled);
typedef int (*XEventSlider)(int pos, BOOL* pbHandled);                // 63
typedef int (*XEventSlider1)(HELE hEle, int pos, BOOL* pbHandled);
typedef int (*XEventTreeTemplate)(XTreeItemRecord* item, BOOL* pbHandled);  // 121 .. 124
typedef int (*XEventTreeSelect)(int itemId, BOOL* pbHandled);         // 126, list 128
typedef int (*XEventTreeExpand)(int itemId, BOOL expanded, BOOL* pbHandled);  // 127
typedef int (*XEventTimer)(UINT timerId, BOOL* pbHandled);            // 0x0113, 0x7005
typedef int (*XEventMenuSelect)(int itemId, BOOL* pbHandled);         // 0x700D
typedef int (*XEventMenuDrawItem)(HDRAW hDraw, XMenuDrawItemRecord* item, BOOL* pbHandled);
typedef int (*XEventMenuDrawBackground)(HDRAW hDraw, XMenuDrawBackgroundRecord* rec, BOOL* pbHandled);

// Text conversion between the system ANSI code page (936) and UTF-16.
// inLen -1: the input is zero-terminated. outLen 0 / out nullptr: only the
// needed length (in units, terminator included when inLen is -1) is returned.
int XC_AnsiToUnicode(const char* in, int inLen, WCHAR* out, int outLen);
int XC_UnicodeToAnsi(const WCHAR* in, int inLen, char* out, int outLen);

// Kit and resources.
BOOL XInitXCGUI(const WCHAR* text);
void XRunXCGUI();
void XExitXCGUI();
BOOL XC_LoadResource(const WCHAR* fileName);
BOOL XC_LoadResourceZip(const WCHAR* zipFile, const WCHAR* fileName, const WCHAR* password);
BOOL XC_LoadResourceZipMem(const void* data, int length, const WCHAR* fileName, const WCHAR* password);
HXCGUI XC_LoadLayout(const WCHAR* fileName, HXCGUI parent = 0);
HXCGUI XC_LoadLayoutZipMem(const void* data, int length, const WCHAR* fileName,
                           const WCHAR* password, HXCGUI parent = 0);
HXCGUI XC_GetObjectByID(HWINDOW hWindow, int id);
HIMAGE XRes_GetImage(const WCHAR* name);
HTEMP XTemp_Load(int type, const WCHAR* fileName);
BOOL XTemp_LoadEx(int type, const WCHAR* fileName, HTEMP* outFirst, HTEMP* outSecond);
HTEMP XTemp_LoadZipMem(int type, const void* data, int length, const WCHAR* fileName,
                       const WCHAR* password);
BOOL XTemp_LoadZipMemEx(int type, const void* data, int length, const WCHAR* fileName,
                        const WCHAR* password, HTEMP* outFirst, HTEMP* outSecond);

// Windows.
HWND XWnd_GetHWND(HWINDOW hWindow);
BOOL XWnd_RegEventC(HWINDOW hWindow, int event, void* handler);
UINT XWnd_SetTimer(HWINDOW hWindow, UINT timerId, UINT milliseconds);
BOOL XWnd_KillTimer(HWINDOW hWindow, UINT timerId);
UINT XWnd_SetXCTimer(HWINDOW hWindow, UINT timerId, UINT milliseconds);
BOOL XWnd_KillXCTimer(HWINDOW hWindow, UINT timerId);
void XWnd_AdjustLayout(HWINDOW hWindow);
BOOL XWnd_ShowWindow(HWINDOW hWindow, int showCommand);
void XWnd_CloseWindow(HWINDOW hWindow);
void XWnd_SetTitle(HWINDOW hWindow, const WCHAR* title);
void XWnd_RedrawWnd(HWINDOW hWindow, BOOL immediate = FALSE);
void XWnd_GetDrawRect(HWINDOW hWindow, RECT* rect);
int XModalWnd_DoModal(HWINDOW hWindow);
void XModalWnd_EndModal(HWINDOW hWindow, int result);
void XModalWnd_EnableAutoClose(HWINDOW hWindow, BOOL enable);
void XModalWnd_EnableEscClose(HWINDOW hWindow, BOOL enable);

// Elements.
BOOL XEle_RegEventC(HELE hEle, int event, void* handler);
BOOL XEle_RegEventC1(HELE hEle, int event, void* handler);
BOOL XEle_RegEventC2(HELE hEle, int event, void* handler);
void XEle_RedrawEle(HELE hEle, BOOL immediate = FALSE);
void XEle_AdjustLayout(HELE hEle, UINT adjustNo = 0);
void XEle_ShowEle(HELE hEle, BOOL show);
BOOL XEle_IsShow(HELE hEle);
void XEle_SetMinSize(HELE hEle, int width, int height);
void XEle_SetDragBorder(HELE hEle, int borders);
void XEle_SetWidth(HELE hEle, int width);
int XEle_GetWidth(HELE hEle);
void XEle_SetLayoutWidth(HELE hEle, int sizeType, int width);
void XEle_SetTextColor(HELE hEle, COLORREF color, BYTE alpha = 255);
void XEle_GetWndClientRect(HELE hEle, RECT* rect);
void XEle_PointClientToWndClient(HELE hEle, POINT* pt);
void XBtn_SetCheck(HELE hEle, BOOL check);
BOOL XBtn_IsCheck(HELE hEle);
void XEdit_SetText(HELE hEle, const WCHAR* text);
// size: the buffer's capacity in WCHAR units, terminator included.
int XEdit_GetText(HELE hEle, WCHAR* out, int size);
int XEdit_GetLength(HELE hEle);
void XEdit_EnableAutoWrap(HELE hEle, BOOL wrap);
void XEdit_SetTextAlign(HELE hEle, int align);
void XEdit_EnableReadOnly(HELE hEle, BOOL readOnly);
void XShapeText_SetText(HXCGUI hShape, const WCHAR* text);
void XShape_Redraw(HXCGUI hShape);
void XSliderBar_SetRange(HELE hEle, int range);
void XSliderBar_SetPos(HELE hEle, int pos);

// Trees and their adapters.
void XTree_BindAdapter(HELE hEle, HXCGUI adapter);
void XTree_SetItemTemplate(HELE hEle, HTEMP hTemp);
BOOL XTree_SetItemTemplateXML(HELE hEle, const WCHAR* fileName);
void XTree_SetConnectLineLength(HELE hEle, int length);
void XTree_SetExpandButtonSize(HELE hEle, int width, int height);
void XTree_SetItemHeightDefault(HELE hEle, int height, int selectedHeight);
void XTree_EnableExpand(HELE hEle, BOOL expand);
int XTree_GetFirstChildItem(HELE hEle, int itemId);
const WCHAR* XTree_GetItemTextEx(HELE hEle, int itemId, const WCHAR* column);
int XTree_HitTestOffset(HELE hEle, POINT* pt);
HXCGUI XAdTree_Create();
int XAdTree_AddColumn(HXCGUI adapter, const WCHAR* name);
int XAdTree_InsertItemText(HXCGUI adapter, const WCHAR* text, int parentId = XC_ID_ROOT,
                           int insertId = XC_ID_LAST);
BOOL XAdTree_SetItemTextEx(HXCGUI adapter, int itemId, const WCHAR* column, const WCHAR* text);
const WCHAR* XAdTree_GetItemTextEx(HXCGUI adapter, int itemId, const WCHAR* column);

// Lists and their adapters.
BOOL XList_SetItemTemplate(HELE hEle, HTEMP hTemp);
int XList_AddColumn(HELE hEle, int width);
void XList_BindAdapter(HELE hEle, HXCGUI adapter);
void XList_BindAdapterHeader(HELE hEle, HXCGUI adapter);
void XList_DeleteItemAll(HELE hEle);
int XList_GetSelectItem(HELE hEle);
HXCGUI XList_GetAdapter(HELE hEle);
HXCGUI XAdMap_Create();
BOOL XAdMap_AddItemText(HXCGUI adapter, const WCHAR* name, const WCHAR* text);
HXCGUI XAdTable_Create();
int XAdTable_AddColumn(HXCGUI adapter, const WCHAR* name);
int XAdTable_AddItemTextEx(HXCGUI adapter, const WCHAR* column, const WCHAR* text);
BOOL XAdTable_SetItemTextEx(HXCGUI adapter, int item, const WCHAR* column, const WCHAR* text);
const WCHAR* XAdTable_GetItemTextEx(HXCGUI adapter, int item, const WCHAR* column);

// Menus.
HMENUX XMenu_Create();
void XMenu_AddItem(HMENUX hMenu, int itemId, const WCHAR* text, int parentId = 0, int flags = 0);
BOOL XMenu_Popup(HMENUX hMenu, HWND hParentWnd, int x, int y, HELE hParentEle = 0, int position = 0);
void XMenu_SetItemHeight(HMENUX hMenu, int height);
void XMenu_SetAutoDestroy(HMENUX hMenu, BOOL autoDestroy);
void XMenu_EnableDrawItem(HMENUX hMenu, BOOL enable);
void XMenu_EnableDrawBackground(HMENUX hMenu, BOOL enable);

// Drawing (inside drawing events) and fonts.
void XDraw_SetBrushColor(HDRAW hDraw, COLORREF color, BYTE alpha = 255);
void XDraw_SetTextAlign(HDRAW hDraw, int align);
void XDraw_SetFontX(HDRAW hDraw, HFONTX hFont);
void XDraw_DrawText(HDRAW hDraw, const WCHAR* text, int length, const RECT* rect);
void XDraw_ImageAdaptive(HDRAW hDraw, HIMAGE hImage, const RECT* rect, BOOL onlyBorder = FALSE);
void XDraw_FillRectColor(HDRAW hDraw, const RECT* rect, COLORREF color, BYTE alpha = 255);
HFONTX XFont_Create2(const WCHAR* faceName, int size, int style);

// Registration with a typed handler (any of the signatures above).
template <typename Fn>
inline BOOL XWnd_RegEventC(HWINDOW hWindow, int event, Fn* handler) {
  return XWnd_RegEventC(hWindow, event, reinterpret_cast<void*>(handler));
}
template <typename Fn>
inline BOOL XEle_RegEventC(HELE hEle, int event, Fn* handler) {
  return XEle_RegEventC(hEle, event, reinterpret_cast<void*>(handler));
}
template <typename Fn>
inline BOOL XEle_RegEventC1(HELE hEle, int event, Fn* handler) {
  return XEle_RegEventC1(hEle, event, reinterpret_cast<void*>(handler));
}
template <typename Fn>
inline BOOL XEle_RegEventC2(HELE hEle, int event, Fn* handler) {
  return XEle_RegEventC2(hEle, event, reinterpret_cast<void*>(handler));
}
