// The UI resource archive as the programs load it: embedded, every entry
// encrypted, the main window with every element the program looks up (of the
// kind it uses), item templates bound to the adapters' columns, pictures that
// exist, and tool panels that fit a 1366 x 768 screen.
#include <gtest/gtest.h>
#include <zip.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTreeView>
#include <QWidget>
#include <QXmlStreamReader>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/xcgui/xcgui_import.h"
#include "platform/xcgui/xcgui_testing.h"

extern "C" const char ui_archive_begin[];
extern "C" const char ui_archive_end[];

namespace {

const char kPassword[] = "kelvarodumistanq";
const char16_t kPassword16[] = u"kelvarodumistanq";
int ArchiveLength() { return static_cast<int>(ui_archive_end - ui_archive_begin); }

void Pump(int ms = 0) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (t.elapsed() < ms);
}

// The archive read directly with libzip: entry names, their encryption, and
// their contents with a given password.
struct Archive {
  Archive() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(ui_archive_begin, ArchiveLength(), 0, &error);
    if (source) zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (source && !zip) zip_source_free(source);
    zip_error_fini(&error);
  }
  ~Archive() {
    if (zip) zip_discard(zip);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
    return names;
  }
  std::optional<std::string> Read(const std::string& name, const char* password) const {
    zip_file_t* f = password ? zip_fopen_encrypted(zip, name.c_str(), 0, password) : zip_fopen(zip, name.c_str(), 0);
    if (!f) return std::nullopt;
    std::string out;
    char chunk[16384];
    zip_int64_t n;
    while ((n = zip_fread(f, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    bool ok = n == 0;
    if (zip_fclose(f) != 0) ok = false;
    if (!ok) return std::nullopt;
    return out;
  }
  zip_t* zip = nullptr;
};

// Every element of an XML text: tag and attributes, in document order.
struct XmlElement {
  std::string tag;
  std::map<std::string, std::string> attrs;
};
std::vector<XmlElement> ParseElements(const std::string& xml) {
  std::vector<XmlElement> out;
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    XmlElement e;
    e.tag = reader.name().toString().toStdString();
    for (const auto& a : reader.attributes())
      e.attrs[a.name().toString().toStdString()] = a.value().toString().toStdString();
    out.push_back(std::move(e));
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return out;
}

std::u16string Utf16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

enum class Kind { Button, Check, Edit, ShapeText, Slider, Tree, List, Element };

// Every element the program looks up in the main window, by the kind it
// treats it as.
const std::map<Kind, std::vector<int>>& ExpectedIds() {
  static const std::map<Kind, std::vector<int>> ids = [] {
    std::map<Kind, std::vector<int>> m;
    m[Kind::Button] = {5,  7,  8,  10, 22, 25, 29, 30, 31, 37, 42, 46, 47, 48, 49, 50, 51, 52, 166,
                       60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 77, 78, 79, 80,
                       81, 82, 83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 141, 142, 143, 144, 168, 169, 170};
    for (int id = 96; id <= 139; ++id) m[Kind::Button].push_back(id);
    m[Kind::Check] = {26, 32};
    m[Kind::Edit] = {2, 3};
    m[Kind::ShapeText] = {6, 13, 17, 76};
    m[Kind::Slider] = {84};
    m[Kind::Tree] = {1, 28};
    m[Kind::Element] = {21, 23, 24, 27, 39, 41, 43, 53, 54, 55, 56, 57, 58, 59, 64, 167};
    return m;
  }();
  return ids;
}

bool IsKind(HELE h, Kind kind) {
  QWidget* w = XCT_Widget(h);
  if (!w) return false;
  switch (kind) {
    case Kind::Button: return qobject_cast<QPushButton*>(w) != nullptr;
    case Kind::Check: return qobject_cast<QCheckBox*>(w) != nullptr;
    case Kind::Edit: return qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QPlainTextEdit*>(w) != nullptr;
    case Kind::ShapeText: return qobject_cast<QLabel*>(w) != nullptr;
    case Kind::Slider: return qobject_cast<QSlider*>(w) != nullptr;
    case Kind::Tree: {
      // Only a tree takes a tree adapter's items.
      HXCGUI adapter = XAdTree_Create();
      XTree_BindAdapter(h, adapter);
      XAdTree_AddColumn(adapter, u"name");
      int item = XAdTree_InsertItemText(adapter, u"x", XC_ID_ROOT, XC_ID_LAST);
      return XCT_TreeSelect(h, item) != FALSE;
    }
    case Kind::List: {
      // Only a list shows a table adapter's rows.
      HXCGUI adapter = XAdTable_Create();
      XList_BindAdapter(h, adapter);
      XAdTable_AddColumn(adapter, u"name");
      XAdTable_AddItemTextEx(adapter, u"name", u"x");
      return XCT_ListRowCount(h) == 1;
    }
    case Kind::Element: return w->metaObject() == &QWidget::staticMetaObject;
  }
  return false;
}

const int kTabs[8] = {46, 47, 48, 49, 50, 166, 51, 52};
const int kPanels[8] = {53, 54, 55, 56, 57, 167, 58, 59};

class UiResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitXCGUI(u"");
    resourcesLoaded = XC_LoadResourceZipMem(ui_archive_begin, ArchiveLength(), u"resource.res", kPassword16);
  }
  void SetUp() override {
    ASSERT_TRUE(resourcesLoaded);
    window = XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), u"main.xml", kPassword16, 0);
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    if (window && XCT_IsLiveHandle(window)) XWnd_CloseWindow(window);
    Pump();
  }
  HELE Id(int id) const { return XC_GetObjectByID(window, id); }

  static inline BOOL resourcesLoaded = FALSE;
  HWINDOW window = 0;
};

TEST(UiArchiveTest, EveryEntryIsEncryptedAndOpensOnlyWithThePassword) {
  Archive archive;
  ASSERT_NE(archive.zip, nullptr) << "the embedded archive is no zip archive";
  std::vector<std::string> names = archive.Names();
  std::set<std::string> set(names.begin(), names.end());
  for (const char* needed : {"resource.res", "main.xml", "tree-gourp.xml", "tree-content.xml",
                             "tree-content-nobook.xml", "outline.xml", "QQ.png", "weixin.jpg"})
    EXPECT_TRUE(set.count(needed)) << needed;
  EXPECT_FALSE(set.count("README.md")) << "documentation is not a resource";
  for (const std::string& name : names) {
    zip_stat_t st;
    zip_stat_init(&st);
    ASSERT_EQ(zip_stat(archive.zip, name.c_str(), 0, &st), 0) << name;
    ASSERT_TRUE(st.valid & ZIP_STAT_ENCRYPTION_METHOD) << name;
    EXPECT_NE(st.encryption_method, ZIP_EM_NONE) << name;
    EXPECT_FALSE(archive.Read(name, nullptr)) << name << " opens without a password";
    EXPECT_FALSE(archive.Read(name, "wrong-password")) << name << " opens with a wrong password";
    EXPECT_TRUE(archive.Read(name, kPassword)) << name;
  }
  // The kit refuses the layout with a wrong or missing password.
  XInitXCGUI(u"");
  EXPECT_EQ(XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), u"main.xml", u"wrong-password", 0), 0u);
  EXPECT_EQ(XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), u"main.xml", u"", 0), 0u);
}

TEST_F(UiResourcesTest, MainWindowHasEveryElementOnceWithItsKind) {
  std::set<int> expected;
  for (const auto& [kind, ids] : ExpectedIds()) {
    for (int id : ids) {
      EXPECT_TRUE(expected.insert(id).second) << "id " << id << " listed twice";
      HELE h = Id(id);
      EXPECT_NE(h, 0u) << "id " << id << " is missing";
      if (h) {
        EXPECT_TRUE(IsKind(h, kind)) << "id " << id << " is of another kind";
      }
    }
  }
  // No other ids: a stray id could be found by a lookup meant for another
  // element.
  Archive archive;
  std::optional<std::string> xml = archive.Read("main.xml", kPassword);
  ASSERT_TRUE(xml);
  std::set<int> present;
  for (const XmlElement& e : ParseElements(*xml)) {
    auto found = e.attrs.find("id");
    if (found == e.attrs.end()) continue;
    int id = std::stoi(found->second);
    EXPECT_TRUE(present.insert(id).second) << "id " << id << " twice";
  }
  EXPECT_EQ(present, expected);
  // Each tab panel sits in the tab area.
  for (int panel : kPanels) EXPECT_EQ(XCT_Widget(Id(panel))->parentWidget(), XCT_Widget(Id(64))) << panel;
}

// The dialogs the program opens, with the elements their handlers use.
TEST_F(UiResourcesTest, DialogLayoutsHaveTheirElements) {
  struct Case {
    const char16_t* name;
    std::vector<std::pair<int, Kind>> elements;
  };
  const std::vector<Case> cases = {
      {u"config.xml", {}},
      {u"about.xml", {{19, Kind::Edit}, {14, Kind::ShapeText}, {15, Kind::Button}, {20, Kind::Button}}},
      {u"bookedit.xml", {{33, Kind::Edit}, {34, Kind::Edit}, {35, Kind::Button}, {36, Kind::Button}}},
      {u"search01.xml", {{172, Kind::Edit}, {173, Kind::Button}, {175, Kind::List}, {177, Kind::ShapeText}}},
      {u"ocrtext.xml", {{140, Kind::Edit}}},
  };
  for (const Case& c : cases) {
    std::string name = QString::fromStdU16String(c.name).toStdString();
    HWINDOW dialog = XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), c.name, kPassword16, window);
    ASSERT_NE(dialog, 0u) << name;
    for (auto [id, kind] : c.elements) {
      HELE h = XC_GetObjectByID(dialog, id);
      EXPECT_NE(h, 0u) << name << ": id " << id;
      if (h) {
        EXPECT_TRUE(IsKind(h, kind)) << name << ": id " << id << " is of another kind";
      }
    }
    XWnd_CloseWindow(dialog);
    Pump();
  }
  // The OCR text is the user's to copy from: the edit takes a long text whole.
  HWINDOW ocr = XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), u"ocrtext.xml", kPassword16, 0);
  ASSERT_NE(ocr, 0u);
  std::u16string text(3000, u'字');
  XEdit_SetText(XC_GetObjectByID(ocr, 140), text.c_str());
  std::vector<WCHAR> back(4000);
  EXPECT_EQ(XCT_GetText(XC_GetObjectByID(ocr, 140), back.data(), static_cast<int>(back.size())), 3000);
  XWnd_CloseWindow(ocr);
  Pump();

  // The result list's template: a header part over the header map's keys
  // and an item part over the result table's columns, in column order.
  HTEMP header = 0, item = 0;
  EXPECT_TRUE(XTemp_LoadZipMemEx(XC_TEMPLATE_LIST, ui_archive_begin, ArchiveLength(), u"searchlist.xml", kPassword16,
                                 &header, &item));
  EXPECT_NE(header, 0u);
  EXPECT_NE(item, 0u);
  Archive archive;
  std::optional<std::string> xml = archive.Read("searchlist.xml", kPassword);
  ASSERT_TRUE(xml);
  std::vector<std::string> headerBinds, itemBinds;
  std::vector<std::string>* part = nullptr;
  for (const XmlElement& e : ParseElements(*xml)) {
    if (e.tag == "header") part = &headerBinds;
    if (e.tag == "item") part = &itemBinds;
    auto found = e.attrs.find("bind");
    if (found != e.attrs.end() && part) part->push_back(found->second);
  }
  EXPECT_EQ(headerBinds, (std::vector<std::string>{"name", "name1", "name2", "name3"}));
  EXPECT_EQ(itemBinds, (std::vector<std::string>{"序号", "postid", "title", "size"}));
}

TEST_F(UiResourcesTest, EveryPictureNamedByALayoutOrTemplateExists) {
  Archive archive;
  for (const char* name : {"main.xml", "tree-gourp.xml", "tree-content.xml", "tree-content-nobook.xml", "outline.xml",
                           "about.xml", "config.xml", "bookedit.xml", "search01.xml", "ocrtext.xml"}) {
    std::optional<std::string> xml = archive.Read(name, kPassword);
    ASSERT_TRUE(xml) << name;
    for (const XmlElement& e : ParseElements(*xml)) {
      auto found = e.attrs.find("picture");
      if (found == e.attrs.end()) continue;
      EXPECT_NE(XRes_GetImage(Utf16(found->second).c_str()), 0u) << name << ": " << found->second;
    }
  }
  // The contact menus draw these two by name.
  EXPECT_NE(XRes_GetImage(u"QQ.png"), 0u);
  EXPECT_NE(XRes_GetImage(u"weixin.jpg"), 0u);
}

TEST_F(UiResourcesTest, TemplatesLoadAndShowColumnsOfTheirAdapters) {
  const std::set<std::string> catalogColumns = {"cate1", "cateid", "bookcode", "bookname",
                                                "bookfile", "booktotal", "bookid"};
  struct Case {
    const char* name;
    std::set<std::string> columns;   // what the adapter has
    std::set<std::string> required;  // what the template must show
  };
  Archive archive;
  for (const Case& c : {Case{"tree-gourp.xml", catalogColumns, {"cate1"}},
                        Case{"tree-content.xml", catalogColumns, {"bookcode", "bookname"}},
                        Case{"tree-content-nobook.xml", catalogColumns, {"bookcode", "bookname"}},
                        Case{"outline.xml", {"title", "pageno"}, {"title"}}}) {
    EXPECT_NE(XTemp_LoadZipMem(XC_TEMPLATE_TREE, ui_archive_begin, ArchiveLength(), Utf16(c.name).c_str(), kPassword16),
              0u)
        << c.name;
    std::optional<std::string> xml = archive.Read(c.name, kPassword);
    ASSERT_TRUE(xml) << c.name;
    std::set<std::string> bound;
    for (const XmlElement& e : ParseElements(*xml)) {
      auto found = e.attrs.find("bind");
      if (found == e.attrs.end()) continue;
      EXPECT_TRUE(c.columns.count(found->second)) << c.name << " binds an unknown column " << found->second;
      bound.insert(found->second);
    }
    for (const std::string& r : c.required) EXPECT_TRUE(bound.count(r)) << c.name << " does not show " << r;
  }
}

// Each tab's panel fits a 1024 x 600 screen: no tool button is cut off at the
// right edge or squeezed below its natural width.
TEST_F(UiResourcesTest, ToolPanelsFitASmallScreen) {
  QWidget* w = XCT_Widget(window);
  XWnd_AdjustLayout(window);
  XWnd_ShowWindow(window, 5);
  w->setWindowState(Qt::WindowNoState);  // the test screen is too small for the layout size
  w->resize(1024, 570);
  Pump(50);
  EXPECT_LE(w->minimumSizeHint().width(), 1024);
  EXPECT_LE(w->minimumSizeHint().height(), 570);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) XEle_ShowEle(Id(kPanels[j]), i == j ? TRUE : FALSE);
    XWnd_AdjustLayout(window);
    Pump(20);
    QWidget* panel = XCT_Widget(Id(kPanels[i]));
    ASSERT_TRUE(panel->isVisible());
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
      if (!b->isVisible()) continue;
      QPoint right = b->mapTo(w, QPoint(b->width(), 0));
      EXPECT_LE(right.x(), w->width()) << "tab " << kTabs[i] << ": " << b->text().toStdString() << " cut off";
      EXPECT_GE(b->width(), b->sizeHint().width()) << "tab " << kTabs[i] << ": " << b->text().toStdString();
    }
  }
  // Everything of the title bar and the status line is on the screen too.
  for (int id : {10, 5, 32, 84, 26, 7})
    EXPECT_LE(XCT_Widget(Id(id))->mapTo(w, QPoint(XCT_Widget(Id(id))->width(), 0)).x(), w->width()) << id;
}

// A window opens at its layout size centred on the screen; one larger than
// the screen (the test screen is 800 x 800) opens maximised, its minimum size
// within the screen.
TEST_F(UiResourcesTest, WindowsOpenCentredOrMaximisedOnASmallScreen) {
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget* main = XCT_Widget(window);
  EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
  EXPECT_LE(main->minimumWidth(), screen.width());
  EXPECT_LE(main->minimumHeight(), screen.height());

  HWINDOW about = XC_LoadLayoutZipMem(ui_archive_begin, ArchiveLength(), u"about.xml", kPassword16, 0);
  ASSERT_NE(about, 0u);
  QWidget* dialog = XCT_Widget(about);
  EXPECT_FALSE(dialog->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(dialog->size(), QSize(460, 340));
  EXPECT_LE((dialog->geometry().center() - screen.center()).manhattanLength(), 2);
  XWnd_CloseWindow(about);
}

// From the minimum width to a 4K screen the title keeps its whole text and
// the date strip gives way (its text then ends in "…"); a title too long
// for the room left ends in "…" itself, the buttons keep theirs. Title,
// date strip, clock and title buttons follow one another without overlapping.
TEST_F(UiResourcesTest, TitleBarGivesWayFromTheDateStrip) {
  QWidget* w = XCT_Widget(window);
  XWnd_ShowWindow(window, 5);
  w->setWindowState(Qt::WindowNoState);
  XShapeText_SetText(Id(76), u"农历丙午年(马)冬月初四 第50周 第346天 星期六");
  XShapeText_SetText(Id(6), u"2026-12-12 17:20:59");
  auto* title = qobject_cast<QLabel*>(XCT_Widget(Id(17)));
  auto* strip = qobject_cast<QLabel*>(XCT_Widget(Id(76)));
  // 900 is main.xml's minimum width (the test screen is smaller still).
  struct Case {
    int width;
    const char16_t* title;
  } cases[] = {{900, u"Quillet 建筑图集管理 2026.12"},  {1024, u"Quillet 建筑图集管理 2026.12"},
               {1366, u"Quillet 建筑图集管理 2026.12"}, {1920, u"Quillet 建筑图集管理 2026.12"},
               {3840, u"Quillet 建筑图集管理 2026.12"}, {900, u"某某设计研究院有限公司建筑专业标准设计图集目录管理与浏览系统 2026.12"}};
  for (const Case& c : cases) {
    int width = c.width;
    bool longTitle = c.title[0] != u'Q';
    XShapeText_SetText(Id(17), c.title);
    w->resize(width, 600);
    XWnd_AdjustLayout(window);
    Pump(20);
    if (longTitle) {
      EXPECT_LT(title->width(), title->sizeHint().width()) << "a long title gives way";
      EXPECT_EQ(strip->width(), 0);
    } else {
      EXPECT_GE(title->width(), title->sizeHint().width()) << width;
    }
    int right = 0;
    for (int id : {42, 17, 76, 6, 30, 31, 37, 32, 5, 10}) {
      QWidget* e = XCT_Widget(Id(id));
      QRect box(e->mapTo(w, QPoint(0, 0)), e->size());
      EXPECT_GE(box.left(), right) << width << ": element " << id << " overlaps the one before it";
      if (id != 76 && id != 17) {
        EXPECT_GE(box.width(), e->sizeHint().width()) << width << ": element " << id;
      }
      right = box.right() + 1;
    }
    EXPECT_LE(right, width);
    if (width <= 1024 && !longTitle) {
      EXPECT_LT(strip->width(), strip->sizeHint().width()) << "the strip gave way at " << width;
      // What gives way is the lunar date at the start: the day of the year
      // and the weekday stay readable.
      if (width == 1024) {
        WCHAR shown[200];
        int n = XCT_GetShownText(Id(76), shown, 200);
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(shown), n);
        EXPECT_TRUE(text.endsWith(u"第50周 第346天 星期六")) << text.toStdString();
      }
    } else if (width >= 1920) {
      EXPECT_GE(strip->width(), strip->sizeHint().width()) << width;
    }
  }
}

TEST_F(UiResourcesTest, FoldingPanelFollowsTheTreeAndStatusTextDoesNotWiden) {
  QWidget* w = XCT_Widget(window);
  XWnd_AdjustLayout(window);
  XWnd_ShowWindow(window, 5);
  w->resize(1366, 740);
  Pump(50);
  HELE tree = Id(1);
  XEle_SetWidth(tree, 420);
  XEle_SetLayoutWidth(Id(23), XC_LAYOUT_SIZE_FIXED, XEle_GetWidth(tree));
  XEle_AdjustLayout(Id(39), 0);
  Pump(20);
  EXPECT_EQ(XCT_Widget(Id(23))->width(), 420);
  EXPECT_EQ(XEle_GetWidth(tree), 420);
  RECT host{};
  XEle_GetWndClientRect(Id(41), &host);
  EXPECT_GE(host.right - host.left, 300);

  // Folding: the gap grows to 30 and the viewer area takes the room.
  XEle_ShowEle(Id(23), FALSE);
  XEle_SetLayoutWidth(Id(27), XC_LAYOUT_SIZE_FIXED, 30);
  XWnd_AdjustLayout(window);
  Pump(20);
  RECT folded{};
  XEle_GetWndClientRect(Id(41), &folded);
  EXPECT_EQ(XCT_Widget(Id(27))->width(), 30);
  EXPECT_LT(folded.left, host.left);
  EXPECT_TRUE(XCT_IsVisible(Id(25))) << "the fold button stays reachable";

  std::u16string longText(400, u'图');
  XShapeText_SetText(Id(13), longText.c_str());
  XWnd_AdjustLayout(window);
  Pump(20);
  EXPECT_LE(w->minimumSizeHint().width(), 1366);
}

}  // namespace
