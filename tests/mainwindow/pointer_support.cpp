// Qt's side of the pointer tests (Qt's headers do not build with GBK literals).
#include "pointer_support.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "platform/xcgui/xcgui_testing.h"

void PumpEvents(int milliseconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(5000);
  }
}

bool ElementScreenRect(uint32_t element, int& x, int& y, int& width, int& height) {
  QWidget* w = XCT_Widget(element);
  if (!w) return false;
  QPoint p = w->mapToGlobal(QPoint(0, 0));
  x = p.x(), y = p.y(), width = w->width(), height = w->height();
  return true;
}
