// The catalog tree's handlers: hints, opening atlases, the context menu,
// item templates and the two layout followers.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

// The bound path itself when it exists, else the program folder followed
// directly by it when that exists, else "" (the atlas is missing).
GbkText ResolveAtlasPath(const GbkText& boundPath);

int ShowAtlasHint(int item, BOOL* handled);
int OpenAtlasFromTree(int item, BOOL expanded, BOOL* handled);
int ShowAtlasContextMenu(UINT flags, POINT* point, BOOL* handled);
int HandleTreeMenuSelect(int itemId, BOOL* handled);
int AssignAtlasItemTemplate(XTreeItemRecord* record, BOOL* handled);
int MarkTemplateEventHandled(XTreeItemRecord* record, BOOL* handled);
int FollowTreeWidth(int flags, BOOL* handled);
int FollowViewerHost(int flags, BOOL* handled);
bool MoveViewerWindow(int x, int y, int width, int height);
