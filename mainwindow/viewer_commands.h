// The viewer's tool-bar commands, the zoom slider and the keyboard hook.
#pragma once
#include "core/program_state.h"
#include "core/text.h"
#include "platform/win32/keyboard_hook.h"
#include "platform/win32/win_types.h"
#include "platform/xcgui/xcgui_import.h"

// Puts a text on the clipboard as CF_TEXT (GBK), owned by the window in front.
void SetClipboardText(const GbkText& text);

int PrintViewerDocument(BOOL* handled);
int RunViewerCommand46(BOOL* handled);
int ShowViewerDocumentInfo(BOOL* handled);
int OpenPdfFromDialog(BOOL* handled);
int SaveDocumentCopy(BOOL* handled);
int SaveCurrentPageAsPdf(HELE element, BOOL* handled);
int ExtractPageText(HELE element, BOOL* handled);
int RotateClockwise(HELE element, BOOL* handled);
int RotateCounterClockwise(HELE element, BOOL* handled);
int DockSearchWindow(HELE element, BOOL* handled);
int MarkSliderEventHandled(HELE element, UINT flags, POINT* point, BOOL* handled);
int SetZoomFromSlider(HELE element, int position, BOOL* handled);

// Tool, panel and zoom buttons: one handler per command, shared by the
// buttons that carry the same command; the C form gets only the handled
// flag, the C1 form the element first. nullptr for an element without one.
using ClickHandler = int (*)(BOOL*);
using ClickHandler1 = int (*)(HELE, BOOL*);
ClickHandler ViewerButtonHandler(int elementId);
ClickHandler1 ViewerButtonHandler1(int elementId);

// The desktop folder with a trailing backslash (initial folder of the dialogs).
GbkText DesktopFolder();

void InstallKeyboardHook(KeyHandler handler);
LRESULT KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
int HandleHookKey(int modifierState, int virtualKey, int action);
void HandleHookKeyRoutine(int modifierState, int virtualKey, int action);
