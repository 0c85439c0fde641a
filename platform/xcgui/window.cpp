// Kit windows: top-level widgets with timers, modal loops and window events.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLayout>
#include <QTimer>
#include <map>

#include "platform/win32/native/native_window.h"
#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"
#include "platform/xcgui/xcgui_testing.h"

namespace kit {
namespace {

// Event numbers raised for the two timer kinds; they equal XWM_TIMER and XWM_XC_TIMER in the
// import header, so a handler registered for either receives the id of the matching timer.
constexpr int kTimerEvent = 0x0113;
constexpr int kKitTimerEvent = 0x7005;
// Equals XWM_CLOSE; closeEvent raises it, and a handled result keeps a non-modal window open.
constexpr int kCloseEvent = 0x0010;
// Result a modal loop returns when the window closes without XModalWnd_EndModal setting another,
// for example by Escape or the close button.
constexpr int kResultCancel = 2;

// Callback stored by XCT_RunInNextModal; the next XModalWnd_DoModal takes it and clears it, so it
// runs at most once.
struct ModalHook {
  void (*fn)(HWINDOW, void*) = nullptr;
  void* context = nullptr;
};
ModalHook& modalHook() {
  static ModalHook hook;
  return hook;
}

// Qt widget behind each kit window; handle leads back to its Window record through FindWindow, and
// each override looks it up again because the record can be removed while the widget still exists.
class WindowWidget : public QWidget {
 public:
  WindowWidget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}
  HWINDOW handle = 0;
  // A kit timer is identified by the pair (event, id); ms is kept only for Interval.
  struct Timer {
    int event;
    UINT id;
    UINT ms;
  };
  std::map<int, Timer> timers;  // by Qt timer id

  // Starting a running pair again first kills its old Qt timer, so a pair never has two entries;
  // if startTimer returns 0, no entry is added.
  void StartTimer(int event, UINT id, UINT ms) {
    StopTimer(event, id);
    int qtId = startTimer(static_cast<int>(ms));
    if (qtId) timers[qtId] = {event, id, ms};
  }
  // Linear search because the map is keyed by Qt timer id, not by the pair; returns false when the
  // pair is not running.
  bool StopTimer(int event, UINT id) {
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->second.event == event && it->second.id == id) {
        killTimer(it->first);
        timers.erase(it);
        return true;
      }
    }
    return false;
  }
  UINT Interval(int event, UINT id) const {
    for (const auto& [qtId, timer] : timers)
      if (timer.event == event && timer.id == id) return timer.ms;
    return 0;
  }

 protected:
  // The entry is copied before raising so its values stay valid if a handler stops the timer and
  // erases the map node; Qt timers repeat until killed.
  void timerEvent(QTimerEvent* event) override {
    auto found = timers.find(event->timerId());
    if (found == timers.end()) return;
    const Timer timer = found->second;
    RaiseInt(FindWindow(handle), timer.event, static_cast<int>(timer.id));
  }
  // While a modal loop runs, the close handlers are skipped, so the close always goes through and
  // ends the loop with modalResult.
  void closeEvent(QCloseEvent* event) override {
    Window* w = FindWindow(handle);
    // A handler of the close request may keep the window open.
    if (w && !w->inModal && RaiseNoArgs(w, kCloseEvent)) {
      event->ignore();
      return;
    }
    event->accept();
    // Looked up again because the handlers raised above may have destroyed the window.
    w = FindWindow(handle);
    // endModal is set only by XModalWnd_DoModal; calling it stores the result and exits that loop.
    if (w && w->inModal && w->endModal) w->endModal(w->modalResult);
  }
  // Escape closes only modal windows with escClose enabled, with kResultCancel; every other key
  // goes to QWidget's default handling.
  void keyPressEvent(QKeyEvent* event) override {
    Window* w = FindWindow(handle);
    if (event->key() == Qt::Key_Escape && w && w->kind == Kind::ModalWindow && w->escClose) {
      w->modalResult = kResultCancel;
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
    Window* w = FindWindow(handle);
    if (!w || !w->autoClose || !w->inModal) return;
    // Closes when the focus went to another window or program; its own
    // owned windows and pop-ups keep it open.
    QPointer<WindowWidget> self(this);
    // Deferred to the next event pass so activeWindow already names the newly active window; the
    // QPointer covers the widget being deleted in between.
    QTimer::singleShot(0, this, [self]() {
      if (!self) return;
      QWidget* active = QApplication::activeWindow();
      for (QWidget* p = active; p; p = p->parentWidget())
        if (p == self) return;
      if (QApplication::activePopupWidget()) return;
      self->close();
    });
  }
};

// Raising is a window manager's business; offscreen platforms have none.
void BringToFront(QWidget* w) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    w->raise();
    w->activateWindow();
  } else {
    w->activateWindow();
  }
}

// Null when the handle is unknown, its widget is gone, or the widget is not a WindowWidget.
WindowWidget* WidgetOf(HWINDOW handle) {
  Window* w = FindWindow(handle);
  return w ? dynamic_cast<WindowWidget*>(w->widget.data()) : nullptr;
}

// Both kinds of window timer: the window's own and the kit's.
UINT StartWindowTimer(HWINDOW hWindow, int event, UINT timerId, UINT ms) {
  // On success the caller's timerId is returned unchanged; an unknown window gives 0.
  WindowWidget* w = WidgetOf(hWindow);
  if (!w) return 0;
  w->StartTimer(event, timerId, ms);
  return timerId;
}

BOOL StopWindowTimer(HWINDOW hWindow, int event, UINT timerId) {
  WindowWidget* w = WidgetOf(hWindow);
  return w && w->StopTimer(event, timerId) ? TRUE : FALSE;
}

}  // namespace

// Modal windows get Qt::Dialog flags. The widget's handle stays 0 until SetWindowHandle, so the
// overrides find no record before then.
QWidget* CreateWindowWidget(Window* window, QWidget* owner) {
  Qt::WindowFlags flags = window->kind == Kind::ModalWindow ? Qt::Dialog : Qt::Window;
  auto* widget = new WindowWidget(owner, flags);
  window->widget = widget;
  return widget;
}

void SetWindowHandle(QWidget* widget, HWINDOW handle) {
  if (auto* w = dynamic_cast<WindowWidget*>(widget)) w->handle = handle;
}

void DestroyWindow(HWINDOW handle) {
  Window* w = FindWindow(handle);
  if (!w) return;
  // The widget pointer and element list are copied before RemoveObject removes the Window record
  // they live in. The widget is hidden at once but deleted later, so it is not freed under an
  // event handler that is still running.
  QPointer<QWidget> widget = w->widget;
  std::vector<HXCGUI> elements = w->elements;
  RemoveObject(handle);
  for (HXCGUI e : elements) RemoveObject(e);
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
}

}  // namespace kit

using namespace kit;

XC_EXPORT HWND XWnd_GetHWND(HWINDOW hWindow) {
  Window* w = FindWindow(hWindow);
  return w && w->widget ? native::RegisterWindow(w->widget) : 0;
}

// Handlers are appended in order; registering the same handler twice stores it twice.
XC_EXPORT BOOL XWnd_RegEventC(HWINDOW hWindow, int event, void* handler) {
  Window* w = FindWindow(hWindow);
  if (!w || !handler) return FALSE;
  w->handlers.push_back({event, kRegC, handler});
  return TRUE;
}

XC_EXPORT UINT XWnd_SetTimer(HWINDOW hWindow, UINT timerId, UINT ms) {
  return StartWindowTimer(hWindow, kTimerEvent, timerId, ms);
}

XC_EXPORT BOOL XWnd_KillTimer(HWINDOW hWindow, UINT timerId) {
  return StopWindowTimer(hWindow, kTimerEvent, timerId);
}

XC_EXPORT UINT XWnd_SetXCTimer(HWINDOW hWindow, UINT timerId, UINT ms) {
  return StartWindowTimer(hWindow, kKitTimerEvent, timerId, ms);
}

XC_EXPORT BOOL XWnd_KillXCTimer(HWINDOW hWindow, UINT timerId) {
  return StopWindowTimer(hWindow, kKitTimerEvent, timerId);
}

XCT_API UINT XCT_TimerInterval(uint32_t hWindow, int event, UINT timerId) {
  WindowWidget* w = WidgetOf(hWindow);
  return w ? w->Interval(event, timerId) : 0;
}

// Invalidating and then activating recomputes the geometry now rather than on a later event pass.
XC_EXPORT void XWnd_AdjustLayout(HWINDOW hWindow) {
  Window* w = FindWindow(hWindow);
  if (!w || !w->widget) return;
  if (QLayout* layout = w->widget->layout()) {
    layout->invalidate();
    layout->activate();
  }
}

// 0 hides, 2, 6 and 7 minimize, 3 maximizes, and any other value shows and brings to front; the
// result is the visibility before the call.
XC_EXPORT BOOL XWnd_ShowWindow(HWINDOW hWindow, int showCommand) {
  Window* w = FindWindow(hWindow);
  if (!w || !w->widget) return FALSE;
  bool wasVisible = w->widget->isVisible();
  switch (showCommand) {
    case 0: w->widget->hide(); break;
    case 2: case 6: case 7: w->widget->showMinimized(); break;
    case 3: w->widget->showMaximized(); break;
    default: w->widget->show(); BringToFront(w->widget); break;
  }
  return wasVisible ? TRUE : FALSE;
}

XC_EXPORT void XWnd_SetTitle(HWINDOW hWindow, const WCHAR* title) {
  Window* w = FindWindow(hWindow);
  if (w && w->widget) w->widget->setWindowTitle(FromWide(title, -1));
}

// Goes through closeEvent, so XWM_CLOSE handlers can keep a non-modal window open.
XC_EXPORT void XWnd_CloseWindow(HWINDOW hWindow) {
  Window* w = FindWindow(hWindow);
  if (w && w->widget) w->widget->close();
}

XC_EXPORT void XWnd_RedrawWnd(HWINDOW hWindow, BOOL immediate) {
  Window* w = FindWindow(hWindow);
  if (!w || !w->widget) return;
  // repaint paints at once and only for a visible widget; otherwise update schedules a paint.
  if (immediate && w->widget->isVisible()) w->widget->repaint();
  else w->widget->update();
}

// The rect is zeroed first so an unknown window yields an empty rect; a known one gets its client
// size at origin 0,0.
XC_EXPORT void XWnd_GetDrawRect(HWINDOW hWindow, RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  Window* w = FindWindow(hWindow);
  if (w && w->widget) *rect = RECT{0, 0, w->widget->width(), w->widget->height()};
}

// Returns -1 for an unknown window or one already in a loop. After the loop the window is
// destroyed, so each handle can run only one modal loop.
XC_EXPORT int XModalWnd_DoModal(HWINDOW hWindow) {
  Window* w = FindWindow(hWindow);
  if (!w || !w->widget || w->inModal) return -1;
  QEventLoop loop;
  int result = kResultCancel;
  w->inModal = true;
  w->modalResult = kResultCancel;
  // Captures this call's locals by reference; it is reset after the loop so nothing calls it once
  // they are gone.
  w->endModal = [&loop, &result](int r) {
    result = r;
    loop.exit(0);
  };
  QWidget* widget = w->widget;
  widget->setWindowModality(Qt::ApplicationModal);
  widget->show();
  BringToFront(widget);
  // The hook is cleared before the loop, so a nested modal window does not take it too; it runs in
  // the loop's first pass.
  ModalHook hook = modalHook();
  modalHook() = ModalHook{};
  if (hook.fn) QTimer::singleShot(0, widget, [hook, hWindow]() { hook.fn(hWindow, hook.context); });
  // Skipped when the window is already hidden, since no close would then exit the loop.
  if (widget->isVisible()) loop.exec();
  // The window may be gone when a handler destroyed it.
  if (Window* still = FindWindow(hWindow)) {
    still->inModal = false;
    still->endModal = nullptr;
    DestroyWindow(hWindow);
  }
  return result;
}

XC_EXPORT void XModalWnd_EndModal(HWINDOW hWindow, int result) {
  Window* w = FindWindow(hWindow);
  if (!w || !w->widget) return;
  // The result reaches the loop through closeEvent; outside a loop this only closes the window.
  w->modalResult = result;
  w->widget->close();
}

XC_EXPORT void XModalWnd_EnableAutoClose(HWINDOW hWindow, BOOL enable) {
  if (Window* w = FindWindow(hWindow)) w->autoClose = enable != FALSE;
}

XC_EXPORT void XModalWnd_EnableEscClose(HWINDOW hWindow, BOOL enable) {
  if (Window* w = FindWindow(hWindow)) w->escClose = enable != FALSE;
}

XC_EXPORT void XCT_RunInNextModal(void (*fn)(HWINDOW, void*), void* context) {
  modalHook() = ModalHook{fn, context};
}
