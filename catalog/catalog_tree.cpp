/*
 * Builds the catalog trees into the adapter in g_state->catalogTreeAdapter. The system tree starts
 * from the top rows of the edition's category table and descends by parent id; each category lists
 * its atlases, and each atlas's bound path is looked up in sheet1. The user tree splits every user
 * sheet name on "_" into level paths and stores one mycate row per distinct path. It then builds
 * items from mycate, and each category lists the rows of the sheet named by its full path. Every
 * atlas item is recorded by normalized id, so that RebindAtlasItems can later change its mark and
 * path, and all items are made through a sink that tests can replace.
 */
#include "catalog/catalog_tree.h"

#include <map>

#include "catalog/atlas_binding.h"
#include "catalog/catalog_database.h"
#include "catalog/sql_text.h"
#include "core/log.h"
#include "core/program_state.h"
#include "platform/xcgui/xcgui_import.h"

const char* const kBoundMark = "[√]";
const char* const kUnboundMark = "[×]";

namespace {

int KitInsertItem(uint32_t adapter, const GbkText& text, int parentItem) {
  ByteSet wide = AnsiToUtf16(text);
  return XAdTree_InsertItemText(adapter, WideText(wide), parentItem, XC_ID_LAST);
}

void KitSetItemText(uint32_t adapter, int item, const char16_t* column, const GbkText& text) {
  ByteSet wide = AnsiToUtf16(text);
  XAdTree_SetItemTextEx(adapter, item, column, WideText(wide));
}

const TreeItemSink kKitSink = {KitInsertItem, KitSetItemText};
// Points at the kit sink unless SetTreeItemSinkForTesting replaced it; every item made in this
// file goes through it.
const TreeItemSink* g_sink = &kKitSink;

// Every atlas item of both trees by atlas id, with its code, so that a new
// binding reaches all of them at once.
struct BoundItem {
  uint32_t adapter;
  int item;
  GbkText code;
};
// Keyed by NormalAtlasId, so "00102" and "102" meet. It is a multimap because one atlas can sit in
// several categories and in both trees. Entries are never erased here, so items of earlier trees
// stay; RebindAtlasItems skips them by adapter.
std::multimap<GbkText, BoundItem> g_atlasItems;

}  // namespace

int AddCategoryItem(int parentItem, const GbkText& name, const GbkText& id) {
  int item = g_sink->insertItem(g_state->catalogTreeAdapter, name, parentItem);
  g_sink->setItemText(g_state->catalogTreeAdapter, item, u"cateid", id);
  return item;
}

int AddAtlasItem(int parentItem, const GbkText& id, const GbkText& code, const GbkText& title, const GbkText& path) {
  uint32_t adapter = g_state->catalogTreeAdapter;
  // The item is inserted without text; its columns are filled by the calls below.
  int item = g_sink->insertItem(adapter, "", parentItem);
  // Left in g_state as the bound state of the last atlas added.
  g_state->atlasBound = IsBoundPath(path);
  // For example, a bound atlas with code "05J1" shows "[√]05J1"; the code is stored without its
  // mark, so a rebind can put a new mark in front of it.
  g_sink->setItemText(adapter, item, u"bookcode", (g_state->atlasBound ? kBoundMark : kUnboundMark) + code);
  g_sink->setItemText(adapter, item, u"bookid", id);
  g_sink->setItemText(adapter, item, u"bookname", title);
  g_sink->setItemText(adapter, item, u"bookfile", path);
  g_atlasItems.insert({NormalAtlasId(id), {adapter, item, code}});
  return item;
}

int RebindAtlasItems(const GbkText& atlasId, const GbkText& path) {
  int changed = 0;
  for (auto [it, end] = g_atlasItems.equal_range(NormalAtlasId(atlasId)); it != end; ++it) {
    const BoundItem& bound = it->second;
    if (bound.adapter != g_state->catalogTreeAdapter) continue;  // an earlier tree's
    g_sink->setItemText(bound.adapter, bound.item, u"bookcode", (IsBoundPath(path) ? kBoundMark : kUnboundMark) + bound.code);
    g_sink->setItemText(bound.adapter, bound.item, u"bookfile", path);
    ++changed;
  }
  return changed;
}

namespace {


// Atlas rows of a user sheet: id, code, title, folder, file name.
void AddUserSheetAtlases(int item, const QueryTable& rows) {
  // Row 1 holds the column names. An empty folder and file name join to "\", which IsBoundPath
  // counts as unbound.
  for (int r = 2; r <= rows.rows; ++r)
    AddAtlasItem(item, rows.At(r, 1), rows.At(r, 2), rows.At(r, 3), rows.At(r, 4) + "\\" + rows.At(r, 5));
}

GbkText UserSheetQuery(const GbkText& sheet) {
  // Only rows with both an id and a title become atlases, sorted by code.
  return "select id,code,title,图集所在文件夹,文件名 from " + SqlIdentifier(sheet) +
         " where (id <>'' and title <>'') order by code";
}

}  // namespace

// Passing nullptr restores the kit sink.
void SetTreeItemSinkForTesting(const TreeItemSink* sink) { g_sink = sink ? sink : &kKitSink; }

bool IsBoundPath(const GbkText& path) { return !path.empty() && path != "\\"; }

void LoadTopCategoryList() {
  g_state->categoryRows =
      QueryCatalog("select sublibid,sublibname from " + g_state->categoryTable + " where upsublibid=''", &g_state->lastSqlOk);
}

// The parent links must form a tree, since each call recurses into every child. A category's
// atlases are appended before its subcategories, so they come first under its item.
void FillCategoryTreeWith(const GbkText& parentId, int parentItem, GbkText (*lookUpFile)(const GbkText& atlasId)) {
  QueryTable children = QueryCatalog("select sublibid,sublibname from " + g_state->categoryTable + " where upsublibid='" +
                                     SqlEscape(parentId) + "' order by sublibname");
  for (int r = 2; r <= children.rows; ++r) {
    const GbkText& id = children.At(r, 1);
    int item = AddCategoryItem(parentItem, children.At(r, 2), id);
    // The column order is id, title, code, so the AddAtlasItem call below passes column 3 as the
    // code and column 2 as the title.
    g_state->lastSql = "select id,title,code from " + g_state->atlasTable + " where ClassID=" + SqlValue(id) + " order by code2";
    QueryTable atlases = QueryCatalog(g_state->lastSql);
    for (int a = 2; a <= atlases.rows; ++a) {
      const GbkText& atlasId = atlases.At(a, 1);
      AddAtlasItem(item, atlasId, atlases.At(a, 3), atlases.At(a, 2), lookUpFile(atlasId));
    }
    FillCategoryTreeWith(id, item, lookUpFile);
  }
}

void FillCategoryTree(const GbkText& parentId, int parentItem) {
  // The lambda captures nothing, so it converts to the plain function pointer that
  // FillCategoryTreeWith takes.
  FillCategoryTreeWith(parentId, parentItem, [](const GbkText& atlasId) { return LookUpAtlasFile("sheet1", atlasId); });
}

GbkText LookUpAtlasFile(const GbkText& sheetTable, const GbkText& atlasId) {
  QueryTable t = QueryCatalog("select id,code,title,图集所在文件夹,文件名 from " + SqlIdentifier(sheetTable) +
                                  " where id=" + SqlValue(atlasId),
                              &g_state->lastSqlOk);
  // A missing row gives "", and a row with an empty folder and file name gives "\"; both count as
  // unbound.
  if (t.rows < 2) return "";
  return t.At(2, 4) + "\\" + t.At(2, 5);
}

void FillSystemCatalogTree() {
  LoadTopCategoryList();
  QueryTable top = g_state->categoryRows;
  for (int r = 2; r <= top.rows; ++r) {
    int item = AddCategoryItem(XC_ID_ROOT, top.At(r, 2), top.At(r, 1));
    FillCategoryTree(top.At(r, 1), item);
  }
}

void DropUserCategoryTable() {
  g_state->lastSql = "DROP TABLE IF EXISTS `mycate`";
  GbkText error;
  // The error is ignored; with IF EXISTS, an absent table is no error.
  RunCatalogStatement(g_state->lastSql, error);
}

void CreateUserCategoryTable() {
  // id is an INTEGER PRIMARY KEY, so SQLite assigns it on insert; BuildUserCategoryRows relies on
  // this and leaves id out.
  g_state->lastSql =
      "CREATE TABLE \"main\".\"mycate\" (\r\n"
      "  \"id\" INTEGER NOT NULL,\r\n"
      "  \"catename\" TEXT,\r\n"
      "  \"catenameall\" TEXT,\r\n"
      "  \"upcateid\" integer,\r\n"
      "  PRIMARY KEY (\"id\")\r\n"
      ");";
  ExecuteCatalogSql(g_state->lastSql);
}

GbkText FindUserCategory(const GbkText& fullName) {
  GbkText name = SqlEscape(fullName);
  g_state->lastSql = "select * from mycate where catenameall='" + name + "'";
  // Returns "-1" when nothing matches: an empty result comes back from QueryCatalog with rows 1.
  if (QueryCatalog(g_state->lastSql).rows <= 1) return "-1";
  g_state->lastSql = "select id from mycate where catenameall='" + name + "'";
  return QueryCatalog(g_state->lastSql).At(2, 1);
}

void LoadUserSubcategories(const GbkText& parentId) {
  g_state->userCategoryTable = "mycate";
  // Top categories were inserted with upcateid '', so parentId "" selects them.
  g_state->categoryRows = QueryCatalog("select id,catename from " + g_state->userCategoryTable + " where upcateid='" +
                                           SqlEscape(parentId) + "'",
                                       &g_state->lastSqlOk);
}

QueryTable QueryUserSheetAtlases(const GbkText& sheetName, int* rowCount, int* columnCount) {
  // Kept in g_state->userSheetRows, which PlaceUserSheetAtlases reads later, so count must run
  // before place.
  g_state->userSheetRows = QueryCatalog(UserSheetQuery(sheetName), &g_state->lastSqlOk);
  if (rowCount) *rowCount = g_state->userSheetRows.rows;
  if (columnCount) *columnCount = g_state->userSheetRows.cols;
  return g_state->userSheetRows;
}

void FillUserSubcategories(const UserAtlasSource& atlases, const GbkText& parentId, int parentItem,
                           const GbkText& parentFull) {
  g_state->userCategoryTable = "mycate";
  QueryTable children = QueryCatalog("select id,catename from " + g_state->userCategoryTable + " where upcateid='" +
                                     SqlEscape(parentId) + "'");
  for (int r = 2; r <= children.rows; ++r) {
    const GbkText& id = children.At(r, 1);
    const GbkText& name = children.At(r, 2);
    int item = AddCategoryItem(parentItem, name, id);
    // For example, parent "A" and name "B" give "A_B", the name of the sheet that lists this
    // category's atlases.
    GbkText full = parentFull + "_" + name;
    int n = atlases.count(full);
    WriteLog(name + " 分类有" + std::to_string(n) + "条记录。");
    atlases.place(item, n);
    atlases.children(id, item, full);
  }
}

namespace {

// The main edition's atlases of a user category: the rows of its sheet in
// g_state->userSheetRows, the title row counted out.
int CountUserSheetAtlases(const GbkText& fullName) {
  int rows = 0;
  QueryUserSheetAtlases(fullName, &rows);
  // Subtracts the column-name row; an empty sheet gives 1 - 1 = 0.
  return rows - 1;
}

// Ignores its count and places whatever the last count call left in g_state->userSheetRows.
void PlaceUserSheetAtlases(int item, int) { AddUserSheetAtlases(item, g_state->userSheetRows); }

constexpr UserAtlasSource kUserSheetAtlases{CountUserSheetAtlases, PlaceUserSheetAtlases, FillUserCategoryTree};

}  // namespace

void FillUserCategoryTree(const GbkText& parentId, int parentItem, const GbkText& parentFull) {
  FillUserSubcategories(kUserSheetAtlases, parentId, parentItem, parentFull);
}

void FillUserCategoryItems(const UserAtlasSource& atlases, bool logTopNames) {
  LoadUserSubcategories("");
  WriteLog("分析用户自定义目录……");
  QueryTable top = g_state->categoryRows;
  for (int r = 2; r <= top.rows; ++r) {
    const GbkText& id = top.At(r, 1);
    const GbkText& name = top.At(r, 2);
    if (logTopNames) WriteLog("取得用户自定义顶级分类：" + name);
    int item = AddCategoryItem(XC_ID_ROOT, name, id);
    // The count runs before place, which fills the top item from what count read.
    atlases.place(item, atlases.count(name));
    atlases.children(id, item, name);
  }
  WriteLog("用户自定义目录加载完毕！");
}

void BuildUserCategoryRows() {
  for (const GbkText& sheet : g_state->userSheetNames) {
    WriteLog("正在分析用户自定义表中的内容：" + sheet);
    GbkText full;
    GbkText parent;
    // For example, "A_B_C" gives the levels A, A_B and A_B_C, each looked up by its full path.
    std::vector<GbkText> levels = SplitGbk(sheet, '_');
    for (size_t k = 0; k < levels.size(); ++k) {
      const GbkText& part = levels[k];
      full = k == 0 ? part : full + "_" + part;
      GbkText id = FindUserCategory(full);
      // Only unseen paths are inserted, so the sheets "A_B" and "A_C" share one "A" row.
      if (id == "-1") {
        // A top level must get upcateid ''; without this it would take the id left from the
        // previous sheet.
        if (k == 0) parent.clear();
        g_state->lastSql = "INSERT INTO mycate ( catename ,  catenameall ,  upcateid ) VALUES ('" + SqlEscape(part) +
                           "' , '" + SqlEscape(full) + "' , '" + SqlEscape(parent) + "' )";
        ExecuteCatalogSql(g_state->lastSql);
        // Queries again to read the id that SQLite assigned to the new row.
        id = FindUserCategory(full);
      }
      parent = id;
    }
  }
}

void FillUserCatalogTree() {
  ReadUserCategorySheets();
  FillUserCatalogTreeOfSheets();
}

void FillUserCatalogTreeOfSheets() {
  // Dropping first makes each build start from an empty mycate.
  DropUserCategoryTable();
  CreateUserCategoryTable();
  BuildUserCategoryRows();
  FillUserCategoryItems(kUserSheetAtlases, false);
}

void FillCatalogTrees() {
  FillSystemCatalogTree();
  WriteLog("系统自带目录加载完毕！");
  // Any value but "否", including the not-found text of ReadConfigItem, builds the user tree.
  if (ReadConfigItem(4) != "否") FillUserCatalogTree();
  // Runs even when the user tree was skipped; IF EXISTS makes that harmless.
  DropUserCategoryTable();
}
