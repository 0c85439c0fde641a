#include "platform/win32/messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "platform/win32/native/native_window.h"

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
  if (msg) *msg = MSG{};
  QCoreApplication* app = QCoreApplication::instance();
  // Only the thread that owns the application has a queue to drain.
  if ((removeFlags & PM_REMOVE) && app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG*) { return 0; }

HWND GetActiveWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QWidget* active = QApplication::activeWindow();
  return active ? native::WindowHandle(active) : 0;
}
