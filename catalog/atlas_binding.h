// Binding an atlas to its PDF for good: the pair goes into the configuration
// workbook (the file the next start reads), into "Sheet1", which the system
// tree reads, and into every row of that atlas in the user sheets, which the
// user tree reads; the workbook is saved and the catalog's tables of the
// changed sheets are built again from it. A binding thus belongs to the atlas
// id wherever the atlas is listed.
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

// An atlas id as the catalog knows it: digits without leading zeros
// ("00102" is atlas 102; "0" stays); any other text unchanged.
GbkText NormalAtlasId(const GbkText& id);

// Writes the binding of the atlas into g_state->workbookPath: the Sheet1 row
// of that id gets the folder and file name, or a row is added with id, code
// and title (from the catalog, else from a user sheet listing the atlas),
// folder and file name; every row of that id in the user sheets (all sheets
// but Sheet1 and 版本信息 with the columns id, 图集所在文件夹 and 文件名) gets
// the same folder and file name. Then the workbook is saved once and the
// catalog's tables of the changed sheets rebuilt from it (where the catalog
// has them). On failure nothing is changed and reason says why, for the user.
bool WriteAtlasBinding(const GbkText& atlasId, const AtlasBinding& binding, GbkText& reason);
