// Binding an atlas to its PDF for good: the pair goes into "Sheet1" of the
// configuration workbook (the file the next start reads), which is saved,
// and the catalog's `sheet1` table is built again from it.
#pragma once
#include "core/text.h"

// A path split as the binding rule joins it again: folder + "\" + file name.
// Paths without a folder are taken in the current directory; "/" counts as
// "\" (both name the same file to the file functions).
struct AtlasBinding {
  GbkText folder;
  GbkText fileName;
  GbkText Joined() const { return folder + "\\" + fileName; }
};
AtlasBinding SplitAtlasPath(const GbkText& path);

// Writes the binding of the atlas into Sheet1 of g_state->workbookPath: the
// row of that id gets the folder and file name, or a row is added with id,
// code, title (from the catalog), folder and file name; then the workbook is
// saved and `sheet1` rebuilt from it (where the catalog has that table). On
// failure nothing is changed and reason says why, for the user.
bool WriteAtlasBinding(const GbkText& atlasId, const AtlasBinding& binding, GbkText& reason);
