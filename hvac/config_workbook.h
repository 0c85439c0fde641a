// The configuration workbook read through ADO: the settings sheet 版本信息 by
// position into configRows, and the binding sheet Sheet1 searched by atlas id.
#pragma once
#include "core/text.h"

// Opens the workbook of the edition; a missing file is reported in a message box.
void OpenConfigWorkbookAdo();
// Opens "[Sheet1$]" on the connection (left open).
void OpenBindingSheetAdo();
// Appends the 属性值 of every data row of 版本信息 to configRows, in sheet order.
bool ReadConfigRowsByPosition();
// The catalog database of this build, then the top-level categories.
void LoadCatalogAndTopCategories();
// folder + "\" + file name of the atlas in Sheet1, or "" when the row is
// missing or its folder or file name is empty.
GbkText LookUpAtlasFileHvac(const GbkText& atlasId);
