// Window functions over native windows: texts in GBK, rectangles, moving,
// parents, the topmost state and enumeration of children by class.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/win32/codepage.h"
#include "platform/win32/native/native_window.h"
#include "platform/win32/windows.h"
#include "tests/win32_ui/app.h"

namespace {

// Each test gets a new 300x200 top-level widget at (50, 60) with a Chinese title, plus the handle
// registered for it. TearDown deletes the widget, and Qt deletes its children with it, so child
// widgets that tests create under main need no cleanup of their own.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApplication();
    main = new QWidget;
    main->setWindowTitle(QString::fromUtf8("高级搜索"));
    main->resize(300, 200);
    main->move(50, 60);
    // Every Win32 call in the tests goes through hwnd, so the widget has to be registered before
    // any test body runs.
    hwnd = native::RegisterWindow(main);
  }
  void TearDown() override { delete main; }
  QWidget* main = nullptr;
  HWND hwnd = 0;
};

TEST_F(WindowsTest, TitleComesBackInGbk) {
  std::string gbk = win32::Utf8ToGbk("高级搜索");
  EXPECT_EQ(GetWindowTextLengthA(hwnd), static_cast<int>(gbk.size()));
  char buffer[64];
  // GBK uses two bytes for each of the four Han characters in the title, so the full text is 8
  // bytes, matching GetWindowTextLengthA.
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer), gbk);
  // A short buffer never ends in half a character.
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, 4), 2);
  EXPECT_EQ(std::string(buffer), gbk.substr(0, 2));
  // For the handle 0x7FFFFFF0, both calls give 0. The buffer is still terminated, so it reads as
  // an empty string.
  EXPECT_EQ(GetWindowTextLengthA(0x7FFFFFF0), 0);
  EXPECT_EQ(GetWindowTextA(0x7FFFFFF0, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(WindowsTest, MoveRectAndClientPoints) {
  main->show();
  // MoveWindow takes left, top, width and height, while GetWindowRect gives right and bottom
  // edges, so the checks below compare differences.
  ASSERT_TRUE(MoveWindow(hwnd, 100, 120, 270, 61, TRUE));
  RECT r;
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 270);
  EXPECT_EQ(r.bottom - r.top, 61);
  POINT p{5, 7};
  // ClientToScreen must give the same screen point that Qt's mapToGlobal gives for the same client
  // point.
  ASSERT_TRUE(ClientToScreen(hwnd, &p));
  QPoint expected = main->mapToGlobal(QPoint(5, 7));
  EXPECT_EQ(p.x, expected.x());
  EXPECT_EQ(p.y, expected.y());
  // A child moves in its parent's client coordinates.
  auto* child = new QLabel("x", main);
  HWND c = native::RegisterWindow(child);
  ASSERT_TRUE(MoveWindow(c, 3, 26, 40, 20, TRUE));
  EXPECT_EQ(child->geometry(), QRect(3, 26, 40, 20));
  ASSERT_TRUE(GetWindowRect(c, &r));
  // GetWindowRect of a child is in screen coordinates, so its left edge is the parent's client
  // point (3, 26) mapped to the screen.
  EXPECT_EQ(r.left, main->mapToGlobal(QPoint(3, 26)).x());
  EXPECT_FALSE(GetWindowRect(0, &r));
  EXPECT_FALSE(MoveWindow(0, 0, 0, 1, 1, TRUE));
}

TEST_F(WindowsTest, TopmostOnAndOffKeepsTheWindowShown) {
  main->show();
  // SWP_NOMOVE | SWP_NOSIZE make the zero position and size arguments ignored, which is why the
  // widget must still be at (50, 60). Changing Qt window flags hides a shown widget, so visibility
  // is checked after each switch.
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->pos(), QPoint(50, 60));
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main->isVisible());
}

// Filled by Collect. stopAfter caps how many children are taken before the callback ends the
// enumeration.
struct Found {
  std::vector<HWND> handles;
  std::vector<std::string> classes;
  size_t stopAfter = 1000;
};
// Records the handle and its class name, then returns FALSE once stopAfter handles are stored. For
// example, with stopAfter = 2 the second call sees 2 < 2 as false, and the enumeration stops after
// two children.
BOOL Collect(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<Found*>(l);
  char name[50];
  GetClassNameA(h, name, sizeof name);
  f->handles.push_back(h);
  f->classes.push_back(name);
  return f->handles.size() < f->stopAfter;
}

TEST_F(WindowsTest, EnumeratesRegisteredChildrenDepthFirstWithClasses) {
  auto* layout = new QVBoxLayout(main);
  auto* edit = new QLineEdit(main);
  auto* group = new QWidget(main);
  auto* button = new QPushButton("ok", group);
  auto* custom = new QWidget(group);
  // This property sets the class name the handle reports, as the ComboBoxEx32 check below shows.
  custom->setProperty("win32ClassName", "ComboBoxEx32");
  auto* unregistered = new QLabel("not a window", main);
  layout->addWidget(edit);
  layout->addWidget(group);
  layout->addWidget(unregistered);
  HWND e = native::RegisterWindow(edit), g = native::RegisterWindow(group), b = native::RegisterWindow(button),
       c = native::RegisterWindow(custom);
  Found found;
  EXPECT_TRUE(EnumChildWindows(hwnd, Collect, reinterpret_cast<LPARAM>(&found)));
  // The unregistered label has no handle, so it is skipped. Depth-first order puts the group's
  // children b and c right after g.
  EXPECT_EQ(found.handles, (std::vector<HWND>{e, g, b, c}));
  EXPECT_EQ(found.classes[0], "Edit");
  EXPECT_EQ(found.classes[2], "Button");
  EXPECT_EQ(found.classes[3], "ComboBoxEx32");
  Found first;
  first.stopAfter = 2;
  EnumChildWindows(hwnd, Collect, reinterpret_cast<LPARAM>(&first));
  EXPECT_EQ(first.handles.size(), 2u);
  Found none;
  // The button has no registered children, so Collect is never called.
  EnumChildWindows(b, Collect, reinterpret_cast<LPARAM>(&none));
  EXPECT_TRUE(none.handles.empty());
  // Parent 0: the top-level windows.
  Found top;
  EnumChildWindows(0, Collect, reinterpret_cast<LPARAM>(&top));
  EXPECT_NE(std::find(top.handles.begin(), top.handles.end(), hwnd), top.handles.end());
}

TEST_F(WindowsTest, SetParentMakesAnOwnedWindowAndReturnsThePreviousParent) {
  QWidget dialog;
  dialog.setWindowTitle("dialog");
  HWND d = native::RegisterWindow(&dialog);
  // The dialog had no parent before, so the previous parent comes back as 0.
  EXPECT_EQ(SetParent(d, hwnd), 0u);
  EXPECT_EQ(dialog.parentWidget(), main);
  EXPECT_TRUE(dialog.isWindow());  // still its own window, above the main window
  EXPECT_EQ(GetParent(d), hwnd);
  EXPECT_EQ(SetParent(d, 0), hwnd);
  EXPECT_EQ(dialog.parentWidget(), nullptr);
  // Re-parenting the handle 0x7FFFFFF0 returns 0.
  EXPECT_EQ(SetParent(0x7FFFFFF0, hwnd), 0u);
}

TEST_F(WindowsTest, ForegroundWindowIsTheActiveOne) {
  // Sets the foreground window through the testing hook, then resets it to 0 so that later tests
  // start without one.
  win32::SetForegroundWindowForTesting(hwnd);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  win32::SetForegroundWindowForTesting(0);
}

}  // namespace
