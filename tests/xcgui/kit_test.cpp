// The UI kit as the program drives it: layouts from an encrypted archive,
// every event code the main window registers, modal loops with timers,
// owner-drawn menus, trees and lists over adapters.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/win32/native/native_window.h"
#include "platform/xcgui/xcgui_import.h"
#include "platform/xcgui/xcgui_testing.h"
#include "tests/xcgui/kit_fixture.h"

namespace {

// Built once in SetUpTestSuite and shared by every test; all layouts and templates are loaded from
// these bytes.
std::string g_archive;

// With parent 0 the layout becomes a window. With an element as parent, it is added into that
// element.
HXCGUI LoadLayout(const char16_t* name, HXCGUI parent = 0, const char16_t* password = u"quillet-test-pw") {
  return XC_LoadLayoutZipMem(g_archive.data(), static_cast<int>(g_archive.size()), name, password, parent);
}

// Assumes XCT_GetText terminates the 256-unit buffer.
std::u16string TextOf(HXCGUI h) {
  WCHAR buffer[256];
  XCT_GetText(h, buffer, 256);
  return std::u16string(buffer);
}

// What handlers received.
struct Call {
  // Tells which handler recorded the call. Each handler fills only the fields its own arguments
  // provide.
  int signature = 0;
  HELE element = 0;
  long a = 0, b = 0;
  POINT pt{0, 0};
  XTreeItemRecord item{};
  XMenuDrawItemRecord drawItem{};
  XMenuDrawBackgroundRecord drawBackground{};
};
std::vector<Call> g_calls;

// Starts at 1, so a Call with the default signature 0 never matches a handler.
enum Sig { kPlain = 1, kPlain1, kMouse, kMouse1, kInt, kInt1, kIntBool, kRecord, kDrawItem, kDrawBackground };

// These handlers leave *handled untouched, so handlers registered after them still run.
int OnPlain(BOOL*) { g_calls.push_back({kPlain}); return 0; }
int OnPlain1(HELE e, BOOL*) { g_calls.push_back({kPlain1, e}); return 0; }
int OnMouse(UINT f, POINT* p, BOOL*) { Call c{kMouse}; c.a = f; c.pt = *p; g_calls.push_back(c); return 0; }
int OnMouse1(HELE e, UINT f, POINT* p, BOOL*) { Call c{kMouse1, e}; c.a = f; c.pt = *p; g_calls.push_back(c); return 0; }
int OnInt(int v, BOOL*) { Call c{kInt}; c.a = v; g_calls.push_back(c); return 0; }
int OnInt1(HELE e, int v, BOOL*) { Call c{kInt1, e}; c.a = v; g_calls.push_back(c); return 0; }
int OnIntBool(int v, BOOL b, BOOL*) { Call c{kIntBool}; c.a = v; c.b = b; g_calls.push_back(c); return 0; }
int OnRecord(XTreeItemRecord* r, BOOL*) { Call c{kRecord}; c.item = *r; g_calls.push_back(c); return 0; }
// Records under kPlain, which is how HandledFlagStopsLaterHandlers counts it.
int OnMarkHandled(BOOL* handled) { *handled = TRUE; g_calls.push_back({kPlain}); return 0; }

class KitTest : public ::testing::Test {
 protected:
  // Loading resource.res from the archive here lets main.xml find logo.png and the menu test find
  // QQ.png. Because of the ASSERTs, a failed archive build stops the whole suite.
  static void SetUpTestSuite() {
    XInitXCGUI(u"");
    g_archive = MakeEncryptedZip(SampleUi(), kPassword);
    ASSERT_FALSE(g_archive.empty());
    ASSERT_TRUE(XC_LoadResourceZipMem(g_archive.data(), static_cast<int>(g_archive.size()), u"resource.res",
                                      u"quillet-test-pw"));
  }
  void SetUp() override {
    g_calls.clear();
    window = LoadLayout(u"main.xml");
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    // Some tests close the window themselves, so it is closed only if its handle is still live.
    if (XCT_IsLiveHandle(window)) XWnd_CloseWindow(window);
    Pump();
  }
  // Looks the id up in the current window and gives 0 when no element has it.
  HXCGUI Id(int id) { return XC_GetObjectByID(window, id); }
  void Show() {
    // The layout is adjusted before showing, and the 20 ms pump lets show and resize events settle
    // before geometry is read.
    XWnd_AdjustLayout(window);
    XWnd_ShowWindow(window, 5);
    Pump(20);
  }
  // Keeps the calls in the order they happened, so [0] is the first one of that signature.
  std::vector<Call> CallsOf(int signature) {
    std::vector<Call> out;
    for (const auto& c : g_calls)
      if (c.signature == signature) out.push_back(c);
    return out;
  }
  HWINDOW window = 0;
};

TEST_F(KitTest, LayoutFromEncryptedArchiveHasEveryElement) {
  for (int id : {46, 47, 26, 9, 84, 1, 23, 2, 140, 175, 41, 13}) EXPECT_NE(Id(id), 0u) << "id " << id;
  EXPECT_EQ(Id(999), 0u);
  EXPECT_EQ(TextOf(Id(46)), u"主页");
  EXPECT_EQ(TextOf(window), u"建设工程图集 示例窗口");
  // Every window and element has a native handle that leads back to it.
  HWND hwnd = XWnd_GetHWND(window);
  EXPECT_NE(hwnd, 0u);
  // The native handle and the kit handle resolve to the same widget.
  EXPECT_EQ(native::WindowWidget(hwnd), XCT_Widget(window));
  EXPECT_NE(native::WindowHandle(XCT_Widget(Id(46))), 0u);
}

TEST_F(KitTest, BadSourcesFailWithoutAHandle) {
  struct Case {
    const char16_t* name;
    const char16_t* password;
  };
  // Each case must fail: wrong password, an entry name not in the archive, an unknown element
  // kind, a duplicate id, malformed XML, and an empty password.
  for (Case c : {Case{u"main.xml", u"wrong password"}, Case{u"missing.xml", u"quillet-test-pw"},
                 Case{u"bad-kind.xml", u"quillet-test-pw"}, Case{u"dup-id.xml", u"quillet-test-pw"},
                 Case{u"broken.xml", u"quillet-test-pw"}, Case{u"main.xml", u""}}) {
    EXPECT_EQ(LoadLayout(c.name, 0, c.password), 0u) << std::string(QString::fromUtf16(c.name).toUtf8());
  }
  std::string junk = "not a zip archive at all";
  EXPECT_EQ(XC_LoadLayoutZipMem(junk.data(), static_cast<int>(junk.size()), u"main.xml", u"x", 0), 0u);
  // The first half of the archive lacks the zip central directory, which sits at the end, so the
  // entry cannot be found.
  std::string cut = g_archive.substr(0, g_archive.size() / 2);
  EXPECT_EQ(XC_LoadLayoutZipMem(cut.data(), static_cast<int>(cut.size()), u"main.xml", u"quillet-test-pw", 0), 0u);
  EXPECT_EQ(XC_LoadLayoutZipMem(nullptr, 0, u"main.xml", u"quillet-test-pw", 0), 0u);
  EXPECT_EQ(XC_LoadLayoutZipMem(g_archive.data(), static_cast<int>(g_archive.size()), nullptr, nullptr, 0), 0u);
  EXPECT_FALSE(XC_LoadResourceZipMem(g_archive.data(), static_cast<int>(g_archive.size()), u"resource.res", u"bad"));
  // Both outputs start at 1, so the checks below show that the failed call writes 0 into each.
  HTEMP a = 1, b = 1;
  EXPECT_FALSE(XTemp_LoadZipMemEx(12, g_archive.data(), static_cast<int>(g_archive.size()), u"nothing.xml",
                                  u"quillet-test-pw", &a, &b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
  // Pictures: a real one, one that is not a picture, an unknown name.
  EXPECT_NE(XRes_GetImage(u"logo.png"), 0u);
  EXPECT_EQ(XRes_GetImage(u"notimage.png"), 0u);
  EXPECT_EQ(XRes_GetImage(u"nothing.png"), 0u);
  // The same archive and password do load a type-1 template.
  EXPECT_NE(XTemp_LoadZipMem(1, g_archive.data(), static_cast<int>(g_archive.size()), u"tree-group.xml",
                             u"quillet-test-pw"), 0u);
}

TEST_F(KitTest, ElementLayoutGoesIntoAParentElement) {
  // Loads panel.xml into the vertical layout with id 23; its button 301 becomes findable from the
  // window.
  HXCGUI panel = LoadLayout(u"panel.xml", Id(23));
  ASSERT_NE(panel, 0u);
  EXPECT_NE(Id(301), 0u);
  // A duplicate id in an added layout leaves the window as it was.
  EXPECT_EQ(LoadLayout(u"panel.xml", Id(23)), 0u);
  EXPECT_NE(Id(301), 0u);
}

// Every event code the main window registers reaches its handler with its
// arguments; the table gives the registration, the user's action and what
// the handler must have received.
TEST_F(KitTest, EveryEventReachesItsHandler) {
  // Each row has three steps: reg registers one handler, act imitates the user, and check inspects
  // g_calls.
  Show();
  HXCGUI tree = Id(1), list = Id(175), slider = Id(84), tab = Id(46), host = Id(41);
  // The tree and table adapters are made once here and rebound to every fresh window in the loop
  // below.
  HXCGUI adapter = XAdTree_Create();
  XTree_BindAdapter(tree, adapter);
  XAdTree_AddColumn(adapter, u"cate1");
  // The parent item sits under the root and child under parent; the tree rows below refer to these
  // ids.
  int parent = XAdTree_InsertItemText(adapter, u"分类", XC_ID_ROOT, XC_ID_LAST);
  int child = XAdTree_InsertItemText(adapter, u"图集", parent, XC_ID_LAST);
  HXCGUI table = XAdTable_Create();
  XAdTable_AddColumn(table, u"title");
  XList_BindAdapter(list, table);
  XAdTable_AddItemTextEx(table, u"title", u"第一行");
  Pump();

  struct Row {
    const char* what;
    std::function<void()> reg;
    std::function<void()> act;
    std::function<void()> check;
  };
  std::vector<Row> rows = {
      {"34 click C", [&] { XEle_RegEventC(tab, XE_BNCLICK, OnPlain); }, [&] { XCT_Click(tab); },
       [&] { EXPECT_EQ(CallsOf(kPlain).size(), 1u); }},
      {"34 click C1", [&] { XEle_RegEventC1(tab, XE_BNCLICK, OnPlain1); }, [&] { XCT_Click(tab); },
       [&] { ASSERT_EQ(CallsOf(kPlain1).size(), 1u); EXPECT_EQ(CallsOf(kPlain1)[0].element, tab); }},
      {"7 rests C1", [&] { XEle_RegEventC1(tab, XE_MOUSESTAY, OnPlain1); }, [&] { XCT_Hover(tab); },
       [&] { ASSERT_EQ(CallsOf(kPlain1).size(), 1u); EXPECT_EQ(CallsOf(kPlain1)[0].element, tab); }},
      {"8 leaves C1", [&] { XEle_RegEventC1(tab, XE_MOUSELEAVE, OnPlain1); }, [&] { XCT_Leave(tab); },
       [&] { EXPECT_EQ(CallsOf(kPlain1).size(), 1u); }},
      {"10 slider press C1", [&] { XEle_RegEventC1(slider, XE_LBUTTONDOWN, OnMouse1); },
       [&] {
         QWidget* w = XCT_Widget(slider);
         // The press is at local (5, 6), and the handler must receive that same point.
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(w, &press);
       },
       [&] {
         ASSERT_EQ(CallsOf(kMouse1).size(), 1u);
         EXPECT_EQ(CallsOf(kMouse1)[0].element, slider);
         EXPECT_EQ(CallsOf(kMouse1)[0].pt.x, 5);
         EXPECT_EQ(CallsOf(kMouse1)[0].pt.y, 6);
       }},
      {"63 slider position C1", [&] { XEle_RegEventC1(slider, XE_SLIDERBAR_CHANGE, OnInt1); },
       [&] { XSliderBar_SetPos(slider, 10); XCT_MoveSlider(slider, 42); },
       [&] {
         ASSERT_EQ(CallsOf(kInt1).size(), 1u);  // the program's own SetPos is not reported
         EXPECT_EQ(CallsOf(kInt1)[0].a, 42);
       }},
      {"13 right button C", [&] { XEle_RegEventC(tree, XE_RBUTTONUP, OnMouse); }, [&] { XCT_TreeRightClick(tree, child); },
       [&] {
         ASSERT_EQ(CallsOf(kMouse).size(), 1u);
         POINT pt = CallsOf(kMouse)[0].pt;
         // The point given to the right-button handler must hit-test back to the item that was
         // clicked.
         EXPECT_EQ(XTree_HitTestOffset(tree, &pt), child);
       }},
      {"14 double-click C2", [&] { XEle_RegEventC2(list, XE_LBUTTONDBCLICK, OnMouse1); }, [&] { XCT_ListDoubleClick(list, 0); },
       [&] {
         ASSERT_EQ(CallsOf(kMouse1).size(), 1u);
         EXPECT_EQ(CallsOf(kMouse1)[0].element, list);
         EXPECT_EQ(XList_GetSelectItem(list), 0);
       }},
      {"36 size C", [&] { XEle_RegEventC(host, XE_SIZE, OnInt); }, [&] { XEle_SetLayoutWidth(host, 0, 123); Pump(10); },
       [&] { EXPECT_GE(CallsOf(kInt).size(), 1u); EXPECT_EQ(XEle_GetWidth(host), 123); }},
      {"126 select C", [&] { XEle_RegEventC(tree, XE_TREE_SELECT, OnInt); }, [&] { XCT_TreeSelect(tree, child); },
       [&] { ASSERT_EQ(CallsOf(kInt).size(), 1u); EXPECT_EQ(CallsOf(kInt)[0].a, child); }},
      {"127 double-click C", [&] { XEle_RegEventC(tree, XE_TREE_EXPAND, OnIntBool); }, [&] { XCT_TreeDoubleClick(tree, child); },
       [&] { ASSERT_EQ(CallsOf(kIntBool).size(), 1u); EXPECT_EQ(CallsOf(kIntBool)[0].a, child); }},
      {"121-124 templates C",
       [&] {
         for (int e : {XE_TREE_TEMP_CREATE, XE_TREE_TEMP_CREATE_END, XE_TREE_TEMP_ADJUST_COORDINATE, XE_TREE_TEMP_DESTROY})
           XEle_RegEventC(tree, e, OnRecord);
         XTree_SetItemTemplate(tree, XTemp_LoadZipMem(1, g_archive.data(), static_cast<int>(g_archive.size()),
                                                      u"tree-group.xml", u"quillet-test-pw"));
       },
       [&] { g_calls.clear(); XTree_EnableExpand(tree, TRUE); XCT_Widget(tree)->grab(); },
       [&] {
         // Each shown item: being created, created, placed (three calls).
         std::vector<Call> calls = CallsOf(kRecord);
         // Two shown items, parent and child, at three calls each make at least 6. The first
         // record belongs to parent.
         ASSERT_GE(calls.size(), 6u);
         EXPECT_EQ(calls[0].item.itemId, parent);
         EXPECT_NE(calls[0].item.hTemp, 0u);
       }},
      {"275 window timer W", [&] { XWnd_RegEventC(window, XWM_TIMER, OnInt); }, [&] { XWnd_SetTimer(window, 100, 10); Pump(60); XWnd_KillTimer(window, 100); },
       [&] { ASSERT_GE(CallsOf(kInt).size(), 2u); EXPECT_EQ(CallsOf(kInt)[0].a, 100); }},
      {"0x7005 kit timer W", [&] { XWnd_RegEventC(window, XWM_XC_TIMER, OnInt); },
       [&] { XWnd_SetXCTimer(window, 20200318, 10); Pump(60); EXPECT_TRUE(XWnd_KillXCTimer(window, 20200318)); Pump(40); },
       [&] {
         // The timer is killed and the act step pumps 40 ms more. The count taken here must stay
         // the same over another 40 ms.
         size_t n = CallsOf(kInt).size();
         ASSERT_GE(n, 2u);
         EXPECT_EQ(CallsOf(kInt)[0].a, 20200318);
         Pump(40);
         EXPECT_EQ(CallsOf(kInt).size(), n);  // killed: no more ticks
       }},
  };
  // The first pass closes the window made by SetUp, and TearDown closes the one left by the last
  // row.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh window for each row, so that earlier registrations stay out.
    XWnd_CloseWindow(window);
    Pump();
    window = LoadLayout(u"main.xml");
    Show();
    // The old handles belonged to the closed window, so they are looked up again.
    tree = Id(1), list = Id(175), slider = Id(84), tab = Id(46), host = Id(41);
    XTree_BindAdapter(tree, adapter);
    XList_BindAdapter(list, table);
    Pump();
    // Clears whatever showing and binding produced, so check sees only the row's own events.
    g_calls.clear();
    row.reg();
    row.act();
    Pump();
    row.check();
  }
}

// A slider is used with the mouse and leaves the keyboard where it was: keys
// such as Home and End still go to the page after a drag.
TEST_F(KitTest, SliderTakesNoKeyboardFocusFromAClick) {
  Show();
  QWidget* host = XCT_Widget(Id(41));
  QWidget* slider = XCT_Widget(Id(84));
  // The host gets strong focus first, so a click that took focus would show up as a change of
  // focusWidget.
  host->setFocusPolicy(Qt::StrongFocus);
  host->setFocus();
  Pump();
  QWidget* top = slider->window();
  ASSERT_NE(top->windowHandle(), nullptr);
  // Centre of the slider in the top-level widget's coordinates, where the QWindow expects the
  // event.
  const QPointF at = slider->mapTo(top, QPointF(slider->width() / 2, slider->height() / 2));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, at, top->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    // Sent to the top-level QWindow rather than the widget, so the click takes the path a real
    // click takes, including Qt's focus-on-click step.
    QApplication::sendEvent(top->windowHandle(), &click);
  }
  Pump();
  EXPECT_FALSE(slider->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), host);
}

TEST_F(KitTest, HandledFlagStopsLaterHandlers) {
  HXCGUI tab = Id(46);
  // Registration order matters: OnMarkHandled runs first and sets handled, so OnPlain1 never runs.
  XEle_RegEventC(tab, XE_BNCLICK, OnMarkHandled);
  XEle_RegEventC1(tab, XE_BNCLICK, OnPlain1);
  XCT_Click(tab);
  EXPECT_EQ(CallsOf(kPlain).size(), 1u);
  EXPECT_TRUE(CallsOf(kPlain1).empty());
}

// A modal dialog runs its own loop; the main window's timers go on inside it.
int g_modalTicks = 0;
int OnModalTick(UINT, BOOL*) { ++g_modalTicks; return 0; }

TEST_F(KitTest, ModalLoopKeepsTimersRunningAndClosesOnEsc) {
  Show();
  // The main window's 10 ms timer counts ticks while the dialog's loop blocks in DoModal.
  XWnd_RegEventC(window, XWM_TIMER, OnModalTick);
  XWnd_SetTimer(window, 100, 10);
  HWINDOW dialog = LoadLayout(u"dialog.xml", window);
  ASSERT_NE(dialog, 0u);
  XModalWnd_EnableEscClose(dialog, TRUE);
  g_modalTicks = 0;
  // The hook receives the dialog's handle from inside the loop started by the next DoModal, so
  // events can be sent while DoModal has not returned.
  XCT_RunInNextModal(
      [](HWINDOW modal, void*) {
        // At 120 ms with a 10 ms timer, several ticks come before Esc; closing with Esc makes
        // DoModal return 2.
        QTimer::singleShot(120, [modal]() {
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(XCT_Widget(modal), &esc);
        });
      },
      nullptr);
  int result = XModalWnd_DoModal(dialog);
  EXPECT_EQ(result, 2);
  EXPECT_GE(g_modalTicks, 3);
  EXPECT_FALSE(XCT_IsLiveHandle(dialog));  // the dialog is gone after its loop

  // Esc-close off: Esc does nothing, closing the window ends the loop.
  dialog = LoadLayout(u"dialog.xml", window);
  XModalWnd_EnableEscClose(dialog, FALSE);
  XCT_RunInNextModal(
      [](HWINDOW modal, void*) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(XCT_Widget(modal), &esc);
        // With Esc-close off, Esc leaves the dialog visible. EndModal(1) ends the loop, and
        // DoModal returns 1.
        EXPECT_TRUE(XCT_IsVisible(modal));
        XModalWnd_EndModal(modal, 1);
      },
      nullptr);
  EXPECT_EQ(XModalWnd_DoModal(dialog), 1);
  XWnd_KillTimer(window, 100);
}

TEST_F(KitTest, AutoCloseEndsTheLoopWhenAnotherWindowIsActivated) {
  Show();
  HWINDOW dialog = LoadLayout(u"dialog.xml", 0);
  ASSERT_NE(dialog, 0u);
  XModalWnd_EnableAutoClose(dialog, TRUE);
  // Static, because the capture-less lambdas below have to reach it.
  static QWidget* other = nullptr;
  other = new QWidget;
  XCT_RunInNextModal(
      [](HWINDOW, void*) {
        QTimer::singleShot(30, []() {
          other->show();
          other->activateWindow();
        });
        // Whatever happens, the loop ends.
        QTimer::singleShot(2000, []() {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QString::fromUtf8("添加图集")) w->close();
        });
      },
      nullptr);
  QElapsedTimer timer;
  timer.start();
  XModalWnd_DoModal(dialog);
  // 1500 ms is less than the 2000 ms fallback, so passing shows that activating the other window
  // ended the loop.
  EXPECT_LT(timer.elapsed(), 1500);
  delete other;
}

TEST_F(KitTest, LooseFilesAndArchivesOnDisk) {
  QTemporaryDir dir;
  QString zipPath = dir.path() + "/ui.zip";
  QFile zip(zipPath);
  ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
  zip.write(g_archive.data(), static_cast<qint64>(g_archive.size()));
  zip.close();
  // The archive is named by a path with backslashes. The wrong password and the path with "x"
  // appended both fail.
  std::u16string zipName = QString(zipPath).replace('/', '\\').toStdU16String();
  EXPECT_TRUE(XC_LoadResourceZip(zipName.c_str(), u"resource.res", u"quillet-test-pw"));
  EXPECT_FALSE(XC_LoadResourceZip(zipName.c_str(), u"resource.res", u"wrong"));
  EXPECT_FALSE(XC_LoadResourceZip((zipName + u"x").c_str(), u"resource.res", u"quillet-test-pw"));

  // Writes each sample entry as a loose file, creating the pictures subfolder on the way.
  for (const auto& [name, data] : SampleUi()) {
    QString path = dir.path() + "/" + QString::fromStdString(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data.data(), static_cast<qint64>(data.size()));
  }
  QString start = QDir::currentPath();
  // The loose-file loaders take names relative to the current directory. It is restored at the
  // end.
  QDir::setCurrent(dir.path());
  EXPECT_TRUE(XC_LoadResource(u"resource.res"));
  HXCGUI loose = XC_LoadLayout(u"main.xml", 0);
  EXPECT_NE(loose, 0u);
  EXPECT_NE(XC_GetObjectByID(loose, 1), 0u);
  EXPECT_EQ(XC_LoadLayout(u"dup-id.xml", 0), 0u);
  EXPECT_TRUE(XTree_SetItemTemplateXML(XC_GetObjectByID(loose, 1), u"tree-group.xml"));
  EXPECT_FALSE(XTree_SetItemTemplateXML(XC_GetObjectByID(loose, 1), u"missing.xml"));
  EXPECT_NE(XTemp_Load(1, u"tree-atlas.xml"), 0u);
  HTEMP header = 0, item = 0;
  // Template type 12 fills a header template and an item template from one file.
  EXPECT_TRUE(XTemp_LoadEx(12, u"searchlist.xml", &header, &item));
  EXPECT_NE(header, 0u);
  EXPECT_NE(item, 0u);
  XWnd_CloseWindow(loose);
  QDir::setCurrent(start);
}

// Owner-drawn menu: the draw events get a real drawing context and records.
int g_menuChosen = 0;
std::vector<XMenuDrawItemRecord> g_drawn;
std::vector<XMenuDrawBackgroundRecord> g_backgrounds;
int OnMenuSelect(int id, BOOL*) { g_menuChosen = id; return 0; }
// Draws the caption in the top 20 px and the QQ picture inset 20 px at left and right, from 40 px
// below the top down to the bottom. With the 300 px item that leaves a 260 px tall picture area.
int OnDrawItem(HDRAW draw, XMenuDrawItemRecord* item, BOOL*) {
  g_drawn.push_back(*item);
  XDraw_SetBrushColor(draw, 0x000000, 255);
  XDraw_SetTextAlign(draw, 0);
  XDraw_SetFontX(draw, XFont_Create2(u"微软雅黑", 10, 1));
  RECT text = item->rcItem;
  text.bottom = text.top + 20;
  XDraw_DrawText(draw, u"扫描二维码", 5, &text);
  RECT picture{item->rcItem.left + 20, item->rcItem.top + 40, item->rcItem.right - 20, item->rcItem.bottom};
  XDraw_ImageAdaptive(draw, XRes_GetImage(u"QQ.png"), &picture, FALSE);
  return 0;
}
// A grey fill with a white fill inset by 1 px leaves a 1-pixel grey frame, which the pixel checks
// below depend on.
int OnDrawBackground(HDRAW draw, XMenuDrawBackgroundRecord* record, BOOL*) {
  g_backgrounds.push_back(*record);
  RECT r;
  XWnd_GetDrawRect(record->hWindow, &r);
  XDraw_FillRectColor(draw, &r, 0xC0C0C0, 255);
  r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  XDraw_FillRectColor(draw, &r, 0xFFFFFF, 255);
  return 0;
}

TEST_F(KitTest, OwnerDrawnMenuDrawsChoosesAndDestroysItself) {
  Show();
  XWnd_RegEventC(window, XWM_MENU_SELECT, OnMenuSelect);
  XWnd_RegEventC(window, XWM_MENU_DRAWITEM, OnDrawItem);
  XWnd_RegEventC(window, XWM_MENU_DRAW_BACKGROUND, OnDrawBackground);
  HMENUX menu = XMenu_Create();
  XMenu_EnableDrawItem(menu, TRUE);
  XMenu_EnableDrawBackground(menu, TRUE);
  XMenu_AddItem(menu, 202031101, u"该菜单项没有意义，用来弹出二维码的。", 0, 0);
  XMenu_SetItemHeight(menu, 300);
  XMenu_SetAutoDestroy(menu, TRUE);
  g_drawn.clear();
  g_backgrounds.clear();
  ASSERT_TRUE(XMenu_Popup(menu, XWnd_GetHWND(window), 40, 50, 0, 0));
  EXPECT_EQ(XCT_OpenMenu(), menu);
  std::string png = (QDir::tempPath() + "/kit_menu_test.png").toStdString();
  // Saving the picture makes the menu draw, which fills g_drawn and g_backgrounds.
  ASSERT_TRUE(XCT_SaveWindowPicture(menu, png.c_str()));
  ASSERT_FALSE(g_drawn.empty());
  EXPECT_EQ(g_drawn[0].itemId, 202031101);
  EXPECT_EQ(g_drawn[0].rcItem.bottom - g_drawn[0].rcItem.top, 300);
  ASSERT_FALSE(g_backgrounds.empty());
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));  // the frame
  // (1, height - 3) is just inside the frame, where only the white background shows.
  EXPECT_EQ(shot.pixelColor(1, shot.height() - 3), QColor(Qt::white));
  // The QQ picture (green) fills its rectangle.
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0, 160, 0));
  QFile::remove(QString::fromStdString(png));

  // Choosing the item reports its id through XWM_MENU_SELECT. SetAutoDestroy makes the menu handle
  // dead after the pump.
  EXPECT_TRUE(XCT_ChooseMenuItem(menu, 202031101));
  EXPECT_EQ(g_menuChosen, 202031101);
  Pump();
  EXPECT_FALSE(XCT_IsLiveHandle(menu));
}

TEST_F(KitTest, PlainMenuWithSeparatorChoosesOnlyItems) {
  Show();
  XWnd_RegEventC(window, XWM_MENU_SELECT, OnMenuSelect);
  HMENUX menu = XMenu_Create();
  XMenu_AddItem(menu, 203, u"用系统默认PDF关联软件打开", 0, 0);
  XMenu_AddItem(menu, 9999, u"分隔线", 0, XC_MENU_ITEM_SEPARATOR);
  XMenu_AddItem(menu, 201, u"添加图集PDF文件路径", 0, 0);
  ASSERT_TRUE(XMenu_Popup(menu, XWnd_GetHWND(window), 10, 10, 0, 0));
  EXPECT_EQ(XCT_MenuItemCount(menu), 3);
  g_menuChosen = 0;
  // 9999 carries XC_MENU_ITEM_SEPARATOR, so choosing it reports nothing and g_menuChosen stays 0.
  XCT_ChooseMenuItem(menu, 9999);
  EXPECT_EQ(g_menuChosen, 0);
  XCT_ChooseMenuItem(menu, 201);
  EXPECT_EQ(g_menuChosen, 201);
  Pump();
  EXPECT_TRUE(XCT_IsLiveHandle(menu));  // no auto-destroy asked for
}

// Template choice per item: the handler of 121 gives atlas items (no
// children) another template.
HTEMP g_atlasTemplate = 0;
HXCGUI g_tree = 0;
// Items with no first child (-1) get the atlas template once it is loaded; other items keep the
// tree's template. The tree handle comes from g_tree because the handler receives none.
int OnTemplateCreate(XTreeItemRecord* record, BOOL* handled) {
  XTreeItemRecord copy = *record;
  if (XTree_GetFirstChildItem(g_tree, copy.itemId) == -1 && g_atlasTemplate) copy.hTemp = g_atlasTemplate;
  *record = copy;
  *handled = TRUE;
  return 0;
}

TEST_F(KitTest, TreeFromAdapterWithColumnsTemplatesAndHitTest) {
  Show();
  HXCGUI tree = g_tree = Id(1);
  HTEMP group = XTemp_LoadZipMem(1, g_archive.data(), static_cast<int>(g_archive.size()), u"tree-group.xml",
                                 u"quillet-test-pw");
  g_atlasTemplate = XTemp_LoadZipMem(1, g_archive.data(), static_cast<int>(g_archive.size()), u"tree-atlas.xml",
                                     u"quillet-test-pw");
  XTree_SetItemTemplate(tree, group);
  XTree_SetItemHeightDefault(tree, 20, 25);
  HXCGUI adapter = XAdTree_Create();
  XTree_BindAdapter(tree, adapter);
  for (const char16_t* c : {u"cate1", u"cateid", u"bookcode", u"bookname", u"bookfile", u"booktotal", u"bookid"})
    XAdTree_AddColumn(adapter, c);
  XEle_RegEventC(tree, XE_TREE_TEMP_CREATE, OnTemplateCreate);
  // Item ids are positive; atlases hold the 30 children added below.
  int category = XAdTree_InsertItemText(adapter, u"结构", XC_ID_ROOT, XC_ID_LAST);
  EXPECT_GT(category, 0);
  XAdTree_SetItemTextEx(adapter, category, u"cateid", u"7");
  std::vector<int> atlases;
  for (int i = 0; i < 30; ++i) {
    int item = XAdTree_InsertItemText(adapter, u"", category, XC_ID_LAST);
    XAdTree_SetItemTextEx(adapter, item, u"bookcode", u"[√]16G101-1");
    XAdTree_SetItemTextEx(adapter, item, u"bookid", QString::number(100 + i).toStdU16String().c_str());
    atlases.push_back(item);
  }
  // Setting text in a column the adapter lacks fails.
  EXPECT_FALSE(XAdTree_SetItemTextEx(adapter, category, u"nocolumn", u"x"));
  XTree_EnableExpand(tree, TRUE);
  Pump();

  EXPECT_EQ(XTree_GetFirstChildItem(tree, category), atlases[0]);
  EXPECT_EQ(XTree_GetFirstChildItem(tree, atlases[0]), -1);
  EXPECT_EQ(std::u16string(XTree_GetItemTextEx(tree, atlases[3], u"bookid")), u"103");
  EXPECT_EQ(std::u16string(XAdTree_GetItemTextEx(adapter, category, u"cate1")), u"结构");
  // A column that was never set reads as an empty string.
  EXPECT_EQ(std::u16string(XAdTree_GetItemTextEx(adapter, category, u"bookid")), u"");

  // Hit test at the centre of an item deep in the list (scrolled into view).
  POINT pt;
  ASSERT_TRUE(XCT_TreeItemPoint(tree, atlases[25], &pt));
  EXPECT_EQ(XTree_HitTestOffset(tree, &pt), atlases[25]);
  // The tree is 220 wide in main.xml, so y = 220 × 10 = 2200, below the items, and the hit test
  // gives -1.
  POINT below{5, XEle_GetWidth(tree) * 10};
  EXPECT_EQ(XTree_HitTestOffset(tree, &below), -1);

  // Painting creates the item templates, which runs OnTemplateCreate.
  XCT_Widget(tree)->grab();
  EXPECT_EQ(XCT_TreeItemTemplate(tree, atlases[25]), g_atlasTemplate);
  EXPECT_EQ(XCT_TreeItemTemplate(tree, category), group);
}

TEST_F(KitTest, ListWithHeaderMapAndItemTemplate) {
  HXCGUI list = Id(175);
  HTEMP header = 0, item = 0;
  ASSERT_TRUE(XTemp_LoadZipMemEx(12, g_archive.data(), static_cast<int>(g_archive.size()), u"searchlist.xml",
                                 u"quillet-test-pw", &header, &item));
  XList_SetItemTemplate(list, item);
  // Three columns of widths 40, 0 and 300, matching the three fields in searchlist.xml.
  for (int w : {40, 0, 300}) XList_AddColumn(list, w);
  HXCGUI map = XAdMap_Create();
  XList_BindAdapterHeader(list, map);
  XAdMap_AddItemText(map, u"name", u"序号");
  XAdMap_AddItemText(map, u"name1", u"postid");
  XAdMap_AddItemText(map, u"name2", u"资源名称");
  XList_SetItemTemplate(list, header);
  HXCGUI table = XAdTable_Create();
  XList_BindAdapter(list, table);
  for (const char16_t* c : {u"序号", u"postid", u"title", u"size"}) XAdTable_AddColumn(table, c);
  for (int i = 1; i <= 3; ++i) {
    int row = XAdTable_AddItemTextEx(table, u"序号", QString::number(i).toStdU16String().c_str());
    XAdTable_SetItemTextEx(table, row, u"postid", QString::number(500 + i).toStdU16String().c_str());
    XAdTable_SetItemTextEx(table, row, u"title", u"图集资源");
  }
  WCHAR text[64];
  XCT_ListHeaderText(list, 2, text, 64);
  EXPECT_EQ(std::u16string(text), u"资源名称");
  // Row and column are zero-based: row 1 is i = 2, and column 1 is postid, so 500 + 2 = 502.
  XCT_ListCellText(list, 1, 1, text, 64);
  EXPECT_EQ(std::u16string(text), u"502");
  EXPECT_EQ(XList_GetSelectItem(list), -1);
  XCT_ListSelect(list, 2);
  EXPECT_EQ(XList_GetSelectItem(list), 2);
  EXPECT_EQ(XList_GetAdapter(list), table);
  EXPECT_EQ(std::u16string(XAdTable_GetItemTextEx(XList_GetAdapter(list), 2, u"postid")), u"503");
  // Deleting every row also clears the selection back to -1.
  XList_DeleteItemAll(list);
  EXPECT_EQ(XCT_ListRowCount(list), 0);
  EXPECT_EQ(XList_GetSelectItem(list), -1);
}

TEST_F(KitTest, ElementStateTakesEffectAtOnce) {
  Show();
  HXCGUI panel = Id(23), host = Id(41), edit = Id(140), line = Id(2), check = Id(26), status = Id(13);
  XEle_ShowEle(panel, FALSE);
  EXPECT_FALSE(XEle_IsShow(panel));
  // The host element is inside panel 23, so hiding the panel hides it too.
  EXPECT_FALSE(XCT_IsVisible(host));  // inside the hidden panel
  XEle_ShowEle(panel, TRUE);
  EXPECT_TRUE(XEle_IsShow(panel));
  EXPECT_TRUE(XCT_IsVisible(host));

  XEle_SetWidth(Id(1), 260);
  XWnd_AdjustLayout(window);
  EXPECT_EQ(XEle_GetWidth(Id(1)), 260);
  // After the next layout pass, the minimum width of 280 wins over the width of 260 set before.
  XEle_SetMinSize(Id(1), 280, 10);
  XWnd_AdjustLayout(window);
  EXPECT_EQ(XEle_GetWidth(Id(1)), 280);

  RECT r;
  XEle_GetWndClientRect(host, &r);
  QWidget* w = XCT_Widget(host);
  // Window-client coordinates are the element's offset inside its top-level widget.
  QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  EXPECT_EQ(r.left, at.x());
  EXPECT_EQ(r.top, at.y());
  EXPECT_EQ(r.right - r.left, w->width());
  POINT pt{3, 4};
  XEle_PointClientToWndClient(host, &pt);
  EXPECT_EQ(pt.x, at.x() + 3);
  EXPECT_EQ(pt.y, at.y() + 4);

  XEdit_SetText(edit, u"第一行\n第二行");
  // 3 characters + newline + 3 characters make 7 UTF-16 units.
  EXPECT_EQ(XEdit_GetLength(edit), 7);
  WCHAR buffer[16];
  // A 4-unit buffer holds 3 characters plus the terminator.
  EXPECT_EQ(XEdit_GetText(edit, buffer, 4), 3);  // cut to the buffer, terminated
  EXPECT_EQ(std::u16string(buffer), u"第一行");
  XEdit_SetText(line, u"图集");
  XEdit_GetText(line, buffer, 16);
  EXPECT_EQ(std::u16string(buffer), u"图集");
  XEdit_EnableAutoWrap(edit, TRUE);

  XBtn_SetCheck(check, TRUE);
  EXPECT_TRUE(XBtn_IsCheck(check));
  // The click toggles the check, which was set TRUE just before.
  XCT_Click(check);
  EXPECT_FALSE(XBtn_IsCheck(check));

  XShapeText_SetText(status, u"状态文字");
  XShape_Redraw(status);
  EXPECT_EQ(TextOf(status), u"状态文字");
  // 0x0000FF must come out as pure red (255, 0, 0), so the colour's low byte is red.
  XEle_SetTextColor(Id(47), 0x0000FF, 255);
  QImage shot = XCT_Widget(Id(47))->grab().toImage();
  bool red = false;
  for (int y = 0; y < shot.height() && !red; ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y) == QColor(255, 0, 0)) red = true;
  EXPECT_TRUE(red);  // the caption is drawn in the colour given
}

bool g_keepOpen = false;
// g_keepOpen decides whether the close is taken: true keeps the window open.
int OnCloseRequest(BOOL* handled) {
  g_calls.push_back({kPlain});
  *handled = g_keepOpen;
  return 0;
}
// Takes Z itself; other keys go on to the edit.
int OnKey1(HELE e, uintptr_t key, intptr_t, BOOL* handled) {
  Call c{kInt1, e};
  c.a = static_cast<long>(key);
  g_calls.push_back(c);
  *handled = key == 'Z';
  return 0;
}

// The close request reaches the window's handlers, which may keep it open;
// keys and the focus leaving an edit reach the edit's handlers, and a key
// they take stays away from the edit; a read-only edit takes no typing.
TEST_F(KitTest, CloseRequestKeysAndFocusOfAnEdit) {
  Show();
  XWnd_RegEventC(window, XWM_CLOSE, reinterpret_cast<void*>(&OnCloseRequest));
  g_keepOpen = true;
  XWnd_CloseWindow(window);
  Pump();
  EXPECT_TRUE(XCT_IsVisible(window)) << "kept open";
  EXPECT_EQ(CallsOf(kPlain).size(), 1u);
  g_keepOpen = false;

  HXCGUI line = Id(2);
  XEle_RegEventC1(line, XE_KEYDOWN, reinterpret_cast<void*>(&OnKey1));
  XEle_RegEventC1(line, XE_KILLFOCUS, reinterpret_cast<void*>(&OnPlain1));
  // Text typed through XCT_TypeText does not reach the key handler; only the three presses below
  // are counted.
  ASSERT_TRUE(XCT_TypeText(line, u"12"));
  XCT_PressKey(line, '3');
  XCT_PressKey(line, 'Z');
  XCT_PressKey(line, 13);
  std::vector<Call> keys = CallsOf(kInt1);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].a, '3');
  EXPECT_EQ(keys[1].a, 'Z');
  EXPECT_EQ(keys[2].a, 13);
  EXPECT_EQ(keys[0].element, line);
  EXPECT_EQ(TextOf(line), u"123");
  XCT_LoseFocus(line);
  ASSERT_EQ(CallsOf(kPlain1).size(), 1u);
  EXPECT_EQ(CallsOf(kPlain1)[0].element, line);
  XEdit_EnableReadOnly(line, TRUE);
  // A read-only edit refuses typing, and the text stays unchanged.
  EXPECT_FALSE(XCT_TypeText(line, u"9"));
  EXPECT_EQ(TextOf(line), u"123");

  XWnd_CloseWindow(window);
  Pump();
  EXPECT_FALSE(XCT_IsVisible(window)) << "closed when nobody keeps it";
}

int OnTreeSize(int, BOOL*) { g_calls.push_back({kInt}); return 0; }

TEST_F(KitTest, DragBorderResizesAndReportsTheSize) {
  Show();
  HXCGUI tree = Id(1);
  // Starts from a known 200 px width, so a 40 px drag must give 240.
  XEle_SetWidth(tree, 200);
  XEle_SetDragBorder(tree, XC_DRAG_BORDER_RIGHT);
  XEle_RegEventC(tree, XE_SIZE, OnTreeSize);
  Pump(10);
  g_calls.clear();
  QWidget* w = XCT_Widget(tree);
  // The grip is a strip of its own, beside the scroll bar, not under it.
  auto* area = qobject_cast<QAbstractScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  // The scroll bar is forced on so that the grip's position can be checked against it.
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Pump(10);
  QScrollBar* bar = area->verticalScrollBar();
  // The bar's rightmost pixel must be at least 5 px left of the widget's right edge, leaving a
  // strip for the grip.
  EXPECT_LE(bar->mapTo(w, QPoint(bar->width() - 1, 0)).x(), w->width() - 1 - 5);
  // The press lands 2 px inside the right edge, on the grip. The drag goes 40 px to the right,
  // with the left button held during the move.
  QPointF edge(w->width() - 2, 50);
  QPointF global = w->mapToGlobal(edge);
  QMouseEvent press(QEvent::MouseButtonPress, edge, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, edge + QPointF(40, 0), global + QPointF(40, 0), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, edge + QPointF(40, 0), global + QPointF(40, 0),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &move);
  QApplication::sendEvent(w, &release);
  Pump(10);
  EXPECT_EQ(XEle_GetWidth(tree), 240);
  EXPECT_FALSE(g_calls.empty());
}

}  // namespace
