// The atlas path dialog: stores an atlas id with the path of its PDF file in
// the table Filepath of the catalog database and binds it in the workbook and
// in both trees (WriteAtlasBinding, RebindAtlasItems).
#pragma once
#include "core/text.h"
#include "platform/win32/win_types.h"
#include "platform/xcgui/xcgui_import.h"

// Click of main-window button 29.
int HandleAtlasPathButton(BOOL* handled);
// Opens the dialog, pre-filled with the atlas last right-clicked in the tree.
void ShowAtlasPathDialog();
// Clicks of the dialog's save (36) and browse (35) buttons.
int SaveAtlasPath(BOOL* handled);
int BrowseAtlasPdf(BOOL* handled);

// True for a non-empty text of ASCII digits only.
bool IsAllDigits(const GbkText& text);
// Whether Filepath holds a row for the atlas id.
bool FilepathRowExists(const GbkText& atlasId);
// Gives the child window a new parent window; returns the previous parent.
HWND SetParentWindow(HWND child, HWND newParent);
