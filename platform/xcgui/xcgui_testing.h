// Test entry points of XCGUI.dll: what a test must drive or read that a user
// would do with the mouse or see on the screen. The program never calls them.
// Tests link XCGUI.dll directly for these.
#pragma once
#include "platform/win32/win_types.h"

#define XCT_API extern "C" __attribute__((visibility("default")))

class QWidget;

// The widget behind an element or window handle (nullptr when unknown).
XCT_API QWidget* XCT_Widget(uint32_t handle);
// A user's click on a button or check button (raises 34), the pointer
// resting on and leaving an element (7, 8).
XCT_API BOOL XCT_Click(uint32_t hEle);
XCT_API BOOL XCT_Hover(uint32_t hEle);
XCT_API BOOL XCT_Leave(uint32_t hEle);
// A user typing into an edit (what it showed is replaced), pressing a key
// there (a virtual-key code: 13 Enter, 27 Esc, digits and letters; raises
// 39) and moving the focus elsewhere (raises 32).
XCT_API BOOL XCT_TypeText(uint32_t hEle, const WCHAR* text);
XCT_API BOOL XCT_PressKey(uint32_t hEle, int virtualKey);
XCT_API BOOL XCT_LoseFocus(uint32_t hEle);
// A user moving a slider to a position (raises 63).
XCT_API BOOL XCT_MoveSlider(uint32_t hEle, int pos);
// The element's text (caption, edit or shape text) into out (UTF-16, size
// in units); returns the text's length.
XCT_API int XCT_GetText(uint32_t hEle, WCHAR* out, int size);
// The text as the element draws it where its room is too small ("…").
XCT_API int XCT_GetShownText(uint32_t hEle, WCHAR* out, int size);
// Whether the element is visible on the screen (itself and its parents).
XCT_API BOOL XCT_IsVisible(uint32_t hEle);
// The tree item's centre in the tree's client coordinates; FALSE when the
// item is not on a visible row.
XCT_API BOOL XCT_TreeItemPoint(uint32_t hTree, int itemId, POINT* pt);
// A user selecting, double-clicking and right-clicking a tree item (the
// item is scrolled into view first).
XCT_API BOOL XCT_TreeSelect(uint32_t hTree, int itemId);
XCT_API BOOL XCT_TreeDoubleClick(uint32_t hTree, int itemId);
XCT_API BOOL XCT_TreeRightClick(uint32_t hTree, int itemId);
// The template handle a tree item is drawn with (0: the tree's default).
XCT_API uint32_t XCT_TreeItemTemplate(uint32_t hTree, int itemId);
// A user selecting and double-clicking a list row.
XCT_API BOOL XCT_ListSelect(uint32_t hList, int row);
XCT_API BOOL XCT_ListDoubleClick(uint32_t hList, int row);
// The text a list shows in a cell, and in a header section.
XCT_API int XCT_ListCellText(uint32_t hList, int row, int column, WCHAR* out, int size);
XCT_API int XCT_ListHeaderText(uint32_t hList, int column, WCHAR* out, int size);
XCT_API int XCT_ListRowCount(uint32_t hList);
// Runs fn(modal window, context) once inside the next modal loop.
XCT_API void XCT_RunInNextModal(void (*fn)(uint32_t hWindow, void* context), void* context);
// The menu that is popped up now (0 if none), its items, choosing one.
XCT_API uint32_t XCT_OpenMenu();
XCT_API int XCT_MenuItemCount(uint32_t hMenu);
XCT_API BOOL XCT_ChooseMenuItem(uint32_t hMenu, int itemId);
// Paints a window or an open menu into a PNG file (UTF-8 path).
XCT_API BOOL XCT_SaveWindowPicture(uint32_t handle, const char* pngPath);
// The interval in milliseconds of a running window timer (event 0x113 for
// XWnd_SetTimer, 0x7005 for XWnd_SetXCTimer); 0 when it does not run.
XCT_API UINT XCT_TimerInterval(uint32_t hWindow, int event, UINT timerId);
// Handles of live kit objects (to check that self-destroying menus go).
XCT_API BOOL XCT_IsLiveHandle(uint32_t handle);
