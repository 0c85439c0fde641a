// The catalog tree: the system categories from the edition's built-in
// tables and the user categories from the workbook's sheets, filled into the
// tree adapter g_state->catalogTreeAdapter. Item columns: cate1, cateid,
// bookcode, bookname, bookfile, booktotal, bookid; an item without children
// is an atlas item.
#pragma once
#include "core/query_table.h"
#include "core/text.h"

// Marks before the code of an atlas item with and without a bound path.
extern const char* const kBoundMark;    // "[√]"
extern const char* const kUnboundMark;  // "[×]"

// An atlas is bound when its path is neither empty nor a lone "\".
bool IsBoundPath(const GbkText& path);

// One category item (its name, cateid) and one atlas item (mark + code, id,
// title, bound path) appended under parentItem of the catalog tree's adapter.
int AddCategoryItem(int parentItem, const GbkText& name, const GbkText& id);
int AddAtlasItem(int parentItem, const GbkText& id, const GbkText& code, const GbkText& title,
                 const GbkText& path);
// Gives every item of the atlas in both trees (the id compared without
// leading zeros) the new bound path and its mark; the count of items changed.
int RebindAtlasItems(const GbkText& atlasId, const GbkText& path);

// --- system categories ---
void LoadTopCategoryList();
void FillCategoryTree(const GbkText& parentId, int parentItem);
// The same with the bound path of each atlas from lookUpFile (the HVAC/power
// build reads its bindings through ADO).
void FillCategoryTreeWith(const GbkText& parentId, int parentItem, GbkText (*lookUpFile)(const GbkText& atlasId));
GbkText LookUpAtlasFile(const GbkText& sheetTable, const GbkText& atlasId);
// The whole system tree: one root item per top category, each filled.
void FillSystemCatalogTree();

// --- user categories (table mycate while the tree is built) ---
// Every sheet name of the loaded workbook but "Sheet1" and "版本信息".
void ReadUserCategorySheets();
void DropUserCategoryTable();
void CreateUserCategoryTable();
GbkText FindUserCategory(const GbkText& fullName);
void LoadUserSubcategories(const GbkText& parentId);
QueryTable QueryUserSheetAtlases(const GbkText& sheetName, int* rowCount = nullptr, int* columnCount = nullptr);
// One mycate row per distinct level path of the user sheet names, in order.
void BuildUserCategoryRows();
// How an edition finds and places the atlases of one user category: count
// reads the atlases of the category with that full name ("top_sub_...") and
// gives their number, place puts what count read under the category's item;
// children is the edition's FillUserCategoryTree, which adds the
// subcategories below an item.
struct UserAtlasSource {
  int (*count)(const GbkText& fullName);
  void (*place)(int item, int count);
  void (*children)(const GbkText& parentId, int parentItem, const GbkText& parentFull);
};
// The categories of mycate as tree items: the top ones under the root, each
// with its atlases and its subcategories (atlases.children). The log names
// each top category when logTopNames.
void FillUserCategoryItems(const UserAtlasSource& atlases, bool logTopNames);
// The child categories of parentId under parentItem, each with its atlases
// (the log gives their count) and, through atlases.children, its own
// children.
void FillUserSubcategories(const UserAtlasSource& atlases, const GbkText& parentId, int parentItem,
                           const GbkText& parentFull);
// The main edition's: the atlases of a category are the rows of the sheet of
// its full name.
void FillUserCategoryTree(const GbkText& parentId, int parentItem, const GbkText& parentFull);
// The user tree: sheets, mycate and its rows, the top items and their
// children. The caller drops mycate afterwards (DropUserCategoryTable).
void FillUserCatalogTree();
// The same from g_state->userSheetNames as they are.
void FillUserCatalogTreeOfSheets();

// Both trees in the order of the main window's build: the system tree, then
// (unless configuration row 4 is "否") the user tree, then mycate dropped.
void FillCatalogTrees();

// The kit calls that make items; tests record them instead of using a kit.
struct TreeItemSink {
  int (*insertItem)(uint32_t adapter, const GbkText& text, int parentItem);
  void (*setItemText)(uint32_t adapter, int item, const char16_t* column, const GbkText& text);
};
void SetTreeItemSinkForTesting(const TreeItemSink* sink);  // nullptr: the kit
