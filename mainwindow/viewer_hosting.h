// Hosting of the PDF viewer control in the main window and its events.
#pragma once
#include <vector>

#include "core/text.h"
#include "platform/axhost/axhost.h"
#include "platform/xcgui/xcgui_import.h"

// Lets MorvaneCore.ocx in the program folder register itself.
bool RegisterViewerControlFile(GbkText& path, GbkText& errorText);
void CreateViewerControl();
void BindViewerEvents();
void SetupViewer();
// An empty path means 16G101-1.pdf in the program folder (written back).
void OpenAtlasDocument(GbkText& path, GbkText& password);
void OpenAtlasDocument(const GbkText& path);

// Before the open document is replaced or the program ends: when it has
// unsaved changes, asks "是否保存对“<file name>”的修改？" with 保存 (saves it
// over its file), 不保存 and 取消. False when the document must stay: 取消, or
// a save that failed (the control has reported why).
bool ConfirmDocumentChanges();
// The main window's close request (XWM_CLOSE): 取消 keeps the window open.
int ConfirmMainWindowClose(BOOL* handled);

// The status bar's page box (element 24): edit 2 shows the current page,
// edit 3 the page count ("0" and "0" without a document).
void ShowPageBox();
// Events 1 (page changed), 2 (opened) and 4 (closed): ShowPageBox.
void FollowViewerPage(intptr_t, std::vector<AxVariant>&);
// Keys in edit 2: Enter goes to the typed page (a number from 1 to the page
// count; anything else puts the current page back), Esc puts it back.
int GoToTypedPage(HELE element, uintptr_t key, intptr_t, BOOL* handled);
// Focus leaving edit 2: what was typed and not taken goes.
int RestorePageBox(HELE element, BOOL* handled);

// Runs "explorer.exe " + path, which opens the path with its default
// application; waits at most one second for it to become idle.
void StartExplorerWith(const GbkText& path);

// Event handlers (the host calls them with the user value, then the event's
// arguments).
void SyncZoomSlider(intptr_t, std::vector<AxVariant>&);
void ViewerContextMenuHandler(intptr_t, std::vector<AxVariant>& args);
void ShowModifiedHint(intptr_t, std::vector<AxVariant>&);
void ShowDoubleClickHint(intptr_t, std::vector<AxVariant>&);
void ResetViewerTool(intptr_t, std::vector<AxVariant>&);
void ShowOpenError(intptr_t, std::vector<AxVariant>& args);
void ShowViewerStatusText(intptr_t, std::vector<AxVariant>& args);
void ClearViewerEventFlag(intptr_t, std::vector<AxVariant>& args);
void ShowViewerErrorBox(intptr_t, std::vector<AxVariant>& args);
void IgnoreViewerEvent(intptr_t, std::vector<AxVariant>&);
