// Catalog loader and trees of the HVAC/power program: the built-in tables
// without the resource index, the system tree bound through the ADO lookup,
// and the user categories read from the workbook's sheets as record sets.
#pragma once
#include "catalog/catalog_tree.h"
#include "core/text.h"

void LoadCatalogDatabaseHvac();
void FillCategoryTreeHvac(const GbkText& parentId, int parentItem);
void ReadUserCategorySheetsHvac();
void DropUserCategoryTableHvac();
// Atlases of a user sheet into userSheetRows; their number, -2 when name is
// no user sheet, -1 when the sheet cannot be opened.
int QueryUserSheetAtlasesHvac(const GbkText& name);
// FillUserCategoryTree with the atlases of QueryUserSheetAtlasesHvac.
void FillUserCategoryTreeHvac(const GbkText& parentId, int parentItem, const GbkText& parentFull);

// The system tree: one root item per top category in categoryRows, each filled.
void FillSystemTreeHvac();
// The user tree from the workbook's sheets (mycate built, used, left for the
// caller to drop).
void FillUserTreeHvac();

