// Draws the main window as the program shows it, with a small catalog, into
// a PNG file:  ui_screenshot <png> <width> <height> [tab button id] [fold]
// or a dialog:  ui_screenshot <png> <dialog layout, e.g. about.xml>
// For looking at the layout (under Xvfb or the offscreen platform).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <QString>

#include "platform/xcgui/xcgui_import.h"
#include "platform/xcgui/xcgui_testing.h"

extern "C" const char ui_archive_begin[];
extern "C" const char ui_archive_end[];

namespace {

const char16_t kPassword[] = u"kelvarodumistanq";
const int kArchiveLength = static_cast<int>(ui_archive_end - ui_archive_begin);

// Runs the event loop at least once, even for 0 ms, and then keeps running it until the given time
// has passed, so layout and paint events are handled before a picture is taken.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (t.elapsed() < ms);
}

// Loads a tree item template from the same embedded archive, with the same password, that the
// layouts come from.
HTEMP Template(const char16_t* name) {
  return XTemp_LoadZipMem(XC_TEMPLATE_TREE, ui_archive_begin, kArchiveLength, name, kPassword);
}

// Set in main before the tree's template event is registered, and read by AssignTemplate whenever
// the tree creates an item's template.
HTEMP g_atlasTemplate = 0;
HELE g_tree = 0;

// Atlas items (no children) are drawn with the atlas template, as the
// program does.
int AssignTemplate(XTreeItemRecord* record, BOOL* handled) {
  // An item with no first child counts as an atlas and gets the atlas template. Categories, and
  // every item if that template did not load, keep the tree's default template. The event is
  // marked handled in every case.
  if (XTree_GetFirstChildItem(g_tree, record->itemId) == XC_ID_ERROR && g_atlasTemplate)
    record->hTemp = g_atlasTemplate;
  *handled = TRUE;
  return 0;
}

// Shows a dialog layout with sample texts, unmodal, and draws it.
int ShowDialog(const char* png, const char* layout) {
  // Sets up the kit and the resources itself; returns 1 if either the resources or the named
  // layout fails to load, and returns 0 only if the picture was saved.
  XInitXCGUI(u"");
  if (!XC_LoadResourceZipMem(ui_archive_begin, kArchiveLength, u"resource.res", kPassword)) return 1;
  std::u16string name = QString::fromUtf8(layout).toStdU16String();
  HWINDOW dialog = XC_LoadLayoutZipMem(ui_archive_begin, kArchiveLength, name.c_str(), kPassword, 0);
  if (!dialog) {
    std::fprintf(stderr, "%s does not load\n", layout);
    return 1;
  }
  // Each sample text below is set only if the dialog has an element with that id, so one function
  // fills whichever dialog layout was named.
  auto id = [dialog](int n) { return XC_GetObjectByID(dialog, n); };
  if (HELE e = id(19)) XEdit_SetText(e, u"软件名：Quillet 标准图集\r\n版本号：2026.12\r\n开发人员：示例编制单位\r\n软件说明：国家建筑标准设计图集的目录与阅读工具。\r\n");
  if (HELE e = id(14)) XShapeText_SetText(e, u"3.2  子版本号：2026.12");
  if (HELE e = id(33)) XEdit_SetText(e, u"1024");
  if (HELE e = id(34)) XEdit_SetText(e, u"\\图集\\22G101-1.pdf");
  if (HELE e = id(172)) XEdit_SetText(e, u"G101");
  if (HELE e = id(140)) XEdit_SetText(e, u"混凝土结构施工图平面整体表示方法制图规则和构造详图\r\n（现浇混凝土框架、剪力墙、梁、板）");
  // The search list is set up the way the template expects: header map keys name to name3 for the
  // header part, and table columns 序号, postid, title and size for the item part.
  if (HELE list = id(175)) {
    HTEMP header = 0, item = 0;
    XTemp_LoadZipMemEx(XC_TEMPLATE_LIST, ui_archive_begin, kArchiveLength, u"searchlist.xml", kPassword, &header, &item);
    XList_SetItemTemplate(list, item);
    for (int width : {40, 0, 400, 100}) XList_AddColumn(list, width);
    HXCGUI map = XAdMap_Create();
    XList_BindAdapterHeader(list, map);
    XAdMap_AddItemText(map, u"name", u"序号");
    XAdMap_AddItemText(map, u"name1", u"postid");
    XAdMap_AddItemText(map, u"name2", u"资源名称");
    XAdMap_AddItemText(map, u"name3", u"大小");
    XList_SetItemTemplate(list, header);
    HXCGUI table = XAdTable_Create();
    XList_BindAdapter(list, table);
    for (const char16_t* c : {u"序号", u"postid", u"title", u"size"}) XAdTable_AddColumn(table, c);
    const char16_t* titles[] = {u"22G101-1 混凝土结构施工图平面整体表示方法制图规则和构造详图", u"22G101-2 现浇混凝土板式楼梯",
                                u"22G101-3 独立基础、条形基础、筏形基础、桩基础"};
    for (int i = 0; i < 3; ++i) {
      // The row number is one character, u'1' + i, which gives "1", "2" and "3" for the three
      // sample rows.
      int row = XAdTable_AddItemTextEx(table, u"序号", std::u16string(1, char16_t(u'1' + i)).c_str());
      XAdTable_SetItemTextEx(table, row, u"postid", u"100");
      XAdTable_SetItemTextEx(table, row, u"title", titles[i]);
      XAdTable_SetItemTextEx(table, row, u"size", u"12.5 MB");
    }
  }
  // The layout is adjusted and then left 200 ms to paint before the window is captured.
  XWnd_AdjustLayout(dialog);
  XWnd_ShowWindow(dialog, 5);
  Pump(200);
  bool saved = XCT_SaveWindowPicture(dialog, png);
  XWnd_CloseWindow(dialog);
  Pump(20);
  return saved ? 0 : 1;
}

const int kTabs[8] = {46, 47, 48, 49, 50, 166, 51, 52};
const int kPanels[8] = {53, 54, 55, 56, 57, 167, 58, 59};

}  // namespace

int main(int argc, char** argv) {
  // With exactly two arguments the second one is a dialog layout. Fewer than three arguments
  // prints the usage and returns 2. atoi turns a non-numeric width, height or tab into 0.
  if (argc == 3) return ShowDialog(argv[1], argv[2]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <png> <width> <height> [tab button id] [fold]\n", argv[0]);
    return 2;
  }
  int width = std::atoi(argv[2]);
  int height = std::atoi(argv[3]);
  // Without a tab argument, 47 is chosen, which is the second entry of kTabs. A tab id that is not
  // in kTabs leaves every panel hidden.
  int tab = argc > 4 ? std::atoi(argv[4]) : 47;
  // Folding happens only when the fifth argument is exactly "fold".
  bool fold = argc > 5 && std::string(argv[5]) == "fold";

  XInitXCGUI(u"");
  if (!XC_LoadResourceZipMem(ui_archive_begin, kArchiveLength, u"resource.res", kPassword)) {
    std::fprintf(stderr, "resource.res does not load\n");
    return 1;
  }
  HWINDOW window = XC_LoadLayoutZipMem(ui_archive_begin, kArchiveLength, u"main.xml", kPassword, 0);
  if (!window) {
    std::fprintf(stderr, "main.xml does not load\n");
    return 1;
  }
  auto id = [window](int n) { return XC_GetObjectByID(window, n); };

  // The catalog tree as the program sets it up.
  HELE tree = id(1);
  // Must be set before the handler is registered below, because AssignTemplate looks up children
  // in g_tree.
  g_tree = tree;
  XEle_SetMinSize(tree, 10, 10);
  XEle_SetDragBorder(tree, 4);
  XEle_SetWidth(tree, 300);
  XTree_SetItemTemplate(tree, Template(u"tree-gourp.xml"));
  g_atlasTemplate = Template(u"tree-content.xml");
  XTree_SetConnectLineLength(tree, 0);
  XTree_SetExpandButtonSize(tree, 20, 20);
  XTree_SetItemHeightDefault(tree, 20, 25);
  HXCGUI adapter = XAdTree_Create();
  XTree_BindAdapter(tree, adapter);
  for (const char16_t* c : {u"cate1", u"cateid", u"bookcode", u"bookname", u"bookfile", u"booktotal", u"bookid"})
    XAdTree_AddColumn(adapter, c);
  struct Atlas {
    const char16_t* code;
    const char16_t* name;
  };
  struct Category {
    const char16_t* name;
    std::initializer_list<Atlas> atlases;
  };
  // Holds the first category's item id. After the window is shown, the item two ids after it is
  // selected.
  int firstCategory = 0;
  for (const Category& c : {Category{u"建筑专业", {{u"[√]22J101", u"建筑构造用料做法"}, {u"[√]12J201", u"平屋面建筑构造"},
                                                  {u"[×]15J403-1", u"楼梯 栏杆 栏板（一）"}, {u"[√]16J607", u"建筑节能门窗"}}},
                            Category{u"结构专业", {{u"[√]22G101-1", u"混凝土结构施工图平面整体表示方法制图规则和构造详图（现浇混凝土框架、剪力墙、梁、板）"},
                                                  {u"[√]22G101-2", u"现浇混凝土板式楼梯"}, {u"[×]18G901-1", u"混凝土结构施工钢筋排布规则与构造详图"}}},
                            Category{u"给排水专业", {{u"[√]S101", u"给水排水标准图集"}}}}) {
    int item = XAdTree_InsertItemText(adapter, c.name, XC_ID_ROOT, XC_ID_LAST);
    if (!firstCategory) firstCategory = item;
    for (const Atlas& a : c.atlases) {
      // An atlas item has an empty first column; its code, name and book id go into their own
      // columns, which the atlas template shows.
      int child = XAdTree_InsertItemText(adapter, u"", item, XC_ID_LAST);
      XAdTree_SetItemTextEx(adapter, child, u"bookcode", a.code);
      XAdTree_SetItemTextEx(adapter, child, u"bookname", a.name);
      XAdTree_SetItemTextEx(adapter, child, u"bookid", u"1");
    }
  }
  XTree_EnableExpand(tree, TRUE);
  XEle_RegEventC(tree, XE_TREE_TEMP_CREATE, AssignTemplate);

  XEle_SetMinSize(id(43), 300, 10);
  XEle_ShowEle(id(24), FALSE);
  XBtn_SetCheck(id(26), TRUE);
  XEdit_SetText(id(2), u"0");
  XEdit_SetText(id(3), u"0");
  XSliderBar_SetRange(id(84), 6400);
  XSliderBar_SetPos(id(84), 100);
  XShapeText_SetText(id(6), u"2020-04-19 09:30:15");
  XShapeText_SetText(id(76), u"农历庚子年(鼠)三月廿七【谷雨】 第16周 第110天 星期日");
  XShapeText_SetText(id(17), u"建筑 3.5");
  XShapeText_SetText(id(13), u"主页选项卡包含了用户最常使用的功能，更多其它功能请切换到其它选项卡使用。");
  // Only the chosen tab's panel is shown, and its tab button gets a different text colour from the
  // other seven.
  for (int i = 0; i < 8; ++i) {
    bool chosen = kTabs[i] == tab;
    XEle_SetTextColor(id(kTabs[i]), chosen ? 0x000000 : 0xFFFFFF, 255);
    XEle_ShowEle(id(kPanels[i]), chosen ? TRUE : FALSE);
  }
  if (fold) {
    // Folding hides element 23 and fixes element 27 at 30 pixels wide, as the fold test does.
    XEle_ShowEle(id(23), FALSE);
    XEle_SetLayoutWidth(id(27), XC_LAYOUT_SIZE_FIXED, 30);
  }

  QWidget* w = XCT_Widget(window);
  XWnd_AdjustLayout(window);
  XWnd_ShowWindow(window, 5);
  // On a screen smaller than the layout, the window opens maximised, so its state is reset before
  // it is resized to the requested size.
  w->setWindowState(Qt::WindowNoState);  // a small screen opens it maximised
  w->resize(width, height);
  Pump(200);
  // When UI_SCREENSHOT_SIZES is set, every visible button narrower than its size hint is printed
  // with its width, its hint and its minimum hint.
  if (std::getenv("UI_SCREENSHOT_SIZES"))
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->isVisible() && b->width() < b->sizeHint().width())
        std::printf("%s: %d of %d (min %d)\n", b->text().toUtf8().constData(), b->width(), b->sizeHint().width(),
                    b->minimumSizeHint().width());
  XCT_TreeSelect(tree, firstCategory + 2);
  Pump(100);
  if (!XCT_SaveWindowPicture(window, argv[1])) {
    std::fprintf(stderr, "cannot save %s\n", argv[1]);
    return 1;
  }
  // Prints the size the window really has, which can differ from the requested one if the minimum
  // size is larger.
  std::printf("%s: %dx%d\n", argv[1], w->width(), w->height());
  XWnd_CloseWindow(window);
  Pump(20);
  XExitXCGUI();
  return 0;
}
