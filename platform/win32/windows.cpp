/*
 * Carries out the Win32 window calls on the widgets of this process. Each call turns its handle
 * into a widget with native::WindowWidget, answers 0 or FALSE when the handle names none, and
 * gives widgets back as handles through native::RegisterWindow or native::WindowHandle. Texts
 * cross between Qt strings and GBK bytes through the codepage helpers. Geometry is turned between
 * Windows outer rectangles and Qt frame and widget geometry. A test can pin the foreground window
 * through a static that GetForegroundWindow reads first.
 */
#include "platform/win32/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <cstring>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/native/native_window.h"

namespace win32 {
namespace {
// Function-local static, so it exists before any caller; 0 means no window is forced.
HWND& ForcedForeground() {
  static HWND h = 0;
  return h;
}

// Top-level windows give their title; other widgets give the text of the first kind that matches
// in this order, edits as plain text, and unknown kinds fall back to the window title.
QString TextOf(const QWidget* w) {
  if (w->isWindow()) return w->windowTitle();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->toPlainText();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  return w->windowTitle();
}

std::string Gbk(const QString& s) { return Utf8ToGbk(s.toUtf8().toStdString()); }

// Walks depth-first, each widget before its descendants. Children that are windows of their own
// are skipped with everything below them; a widget without a handle is left out but still
// searched. QPointer lets EnumChildWindows skip widgets a callback destroyed.
void Collect(const QWidget* parent, std::vector<QPointer<QWidget>>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    if (native::WindowHandle(w)) out.emplace_back(w);
    Collect(w, out);
  }
}
}  // namespace

void SetForegroundWindowForTesting(HWND hwnd) { ForcedForeground() = hwnd; }

}  // namespace win32

// A forced window wins; without a QApplication nothing can be active, so 0.
HWND GetForegroundWindow() {
  if (win32::ForcedForeground()) return win32::ForcedForeground();
  if (!QApplication::instance()) return 0;
  QWidget* active = QApplication::activeWindow();
  return active ? native::RegisterWindow(active) : 0;
}

BOOL IsWindow(HWND hwnd) { return native::WindowWidget(hwnd) ? TRUE : FALSE; }

// Counts GBK bytes, not characters: a title of two Chinese characters gives 4.
int GetWindowTextLengthA(HWND hwnd) {
  QWidget* w = native::WindowWidget(hwnd);
  return w ? static_cast<int>(win32::Gbk(win32::TextOf(w)).size()) : 0;
}

// size includes the terminating zero, so at most size - 1 bytes are copied; the buffer holds an
// empty string for an unknown handle, and the result is the byte count without the zero.
int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return 0;
  std::string text = win32::Gbk(win32::TextOf(w));
  // Never cut a double-byte character in half.
  int k = static_cast<int>(win32::GbkFitLength(text, static_cast<size_t>(size - 1)));
  std::memcpy(buffer, text.data(), k);
  buffer[k] = 0;
  return k;
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return FALSE;
  QString t = QString::fromStdString(win32::GbkToUtf8(text ? text : ""));
  if (w->isWindow()) w->setWindowTitle(t);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else w->setWindowTitle(t);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || !rect) return FALSE;
  // Screen coordinates; a child maps its top-left corner and keeps its size. Right and bottom are
  // one past the last pixel: left 10 and width 100 give right 110, where QRect::right would say
  // 109.
  QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->width(), w->height()};
  return TRUE;
}

// For a top-level window the given size includes the frame: with a frame 16 wide and 39 high, 800
// by 600 leaves an inner 784 by 561. Sizes below zero become 0.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return FALSE;
  if (w->isWindow()) {
    // Outer rectangle: the frame is part of the given size.
    QSize frame = w->frameGeometry().size() - w->geometry().size();
    w->move(x, y);
    w->resize(std::max(0, width - frame.width()), std::max(0, height - frame.height()));
  } else {
    w->setGeometry(x, y, std::max(0, width), std::max(0, height));
  }
  if (repaint) w->update();
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || !w->parentWidget()) return 0;
  return native::RegisterWindow(w->parentWidget());
}

HWND SetParent(HWND child, HWND newParent) {
  QWidget* w = native::WindowWidget(child);
  QWidget* p = newParent ? native::WindowWidget(newParent) : nullptr;
  if (!w || (newParent && !p) || w == p) return 0;
  HWND previous = w->parentWidget() ? native::RegisterWindow(w->parentWidget()) : 0;
  // QWidget::setParent hides the widget, so visibility is read before the change and restored
  // after it.
  bool visible = w->isVisible();
  if (w->isWindow()) {
    // A top-level window becomes an owned window of the new parent: it stays
    // above it and goes with it, as a dialog over its main window.
    Qt::WindowFlags flags = w->windowFlags();
    Qt::WindowModality modality = w->windowModality();
    w->setParent(p ? p->window() : nullptr, flags);
    w->setWindowModality(modality);
  } else {
    // The same position numbers, now taken relative to the new parent.
    QPoint at = w->pos();
    w->setParent(p);
    w->move(at);
  }
  if (visible) w->show();
  return previous ? previous : (newParent ? 0 : 0);
}

LONG GetWindowLongA(HWND hwnd, int index) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || index != GWL_EXSTYLE) return 0;
  // Reads the top-level window, so a child reports the state of the window it sits in.
  return w->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? WS_EX_TOPMOST : 0;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return FALSE;
  // Z order first: topmost is toggled only for top-level windows; HWND_TOP equals 0, so a zero
  // insertAfter raises the widget.
  if (!(flags & SWP_NOZORDER) && w->isWindow() && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
    bool top = insertAfter == HWND_TOPMOST;
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
      bool visible = w->isVisible();
      w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
      if (visible) w->show();  // changing the flags hides the window
    }
  } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP) {
    w->raise();
  } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_BOTTOM) {
    w->lower();
  }
  // Moving and sizing follow MoveWindow's frame rule for top-level windows, each skipped on its
  // own flag.
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    RECT r;
    GetWindowRect(hwnd, &r);
    if (w->isWindow()) {
      if (!(flags & SWP_NOMOVE)) w->move(x, y);
      if (!(flags & SWP_NOSIZE)) {
        QSize frame = w->frameGeometry().size() - w->geometry().size();
        w->resize(std::max(0, cx - frame.width()), std::max(0, cy - frame.height()));
      }
    } else {
      if (!(flags & SWP_NOMOVE)) w->move(x, y);
      if (!(flags & SWP_NOSIZE)) w->resize(std::max(0, cx), std::max(0, cy));
    }
  }
  if (flags & SWP_SHOWWINDOW) w->show();
  if (flags & SWP_HIDEWINDOW) w->hide();
  if (!(flags & SWP_NOACTIVATE) && w->isWindow() && w->isVisible() && !(flags & SWP_NOZORDER)) w->raise();
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || !pt) return FALSE;
  QPoint p = w->mapToGlobal(QPoint(pt->x, pt->y));
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w || !pt) return FALSE;
  QPoint p = w->mapFromGlobal(QPoint(pt->x, pt->y));
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc || !QApplication::instance()) return FALSE;
  // Handles are gathered before any callback runs, so a callback may destroy widgets; destroyed
  // ones are skipped. Parent 0 lists top-level windows only, without their descendants. The result
  // is TRUE even when the callback stops early with FALSE.
  std::vector<QPointer<QWidget>> found;
  if (parent == 0) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (native::WindowHandle(w)) found.emplace_back(w);
  } else {
    QWidget* p = native::WindowWidget(parent);
    if (!p) return FALSE;
    win32::Collect(p, found);
  }
  for (const auto& w : found) {
    if (!w) continue;
    if (!proc(native::WindowHandle(w), lParam)) break;
  }
  return TRUE;
}

int GetClassNameA(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return 0;
  // The property wins; otherwise the widget's kind, then Qt's class name, such as "QWidget". The
  // name is cut to size - 1 bytes: "Button" with size 4 gives "But" and 3.
  QString name = w->property("win32ClassName").toString();
  if (name.isEmpty()) {
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
      name = "Edit";
    else if (qobject_cast<QAbstractButton*>(w)) name = "Button";
    else if (qobject_cast<QLabel*>(w)) name = "Static";
    else if (qobject_cast<QComboBox*>(w)) name = "ComboBox";
    else name = QString::fromLatin1(w->metaObject()->className());
  }
  std::string text = name.toStdString();
  int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}
