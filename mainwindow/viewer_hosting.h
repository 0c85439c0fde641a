// Hosting of the PDF viewer control in the main window and its events.
#pragma once
#include <vector>

#include "core/text.h"
#include "platform/axhost/axhost.h"

// Lets MorvaneCore.ocx in the program folder register itself.
bool RegisterViewerControlFile(GbkText& path, GbkText& errorText);
void CreateViewerControl();
void BindViewerEvents();
void SetupViewer();
// An empty path means 16G101-1.pdf in the program folder (written back).
void OpenAtlasDocument(GbkText& path, GbkText& password);
void OpenAtlasDocument(const GbkText& path);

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
