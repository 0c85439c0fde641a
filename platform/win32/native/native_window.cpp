#include "native_window.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace native {
namespace {

struct Table {
  QHash<uint32_t, QPointer<QWidget>> byHandle;
  QHash<const QWidget*, uint32_t> byWidget;
  uint32_t next = 0x00010010;  // handle values look like Windows' and are never 0
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

uint32_t RegisterWindow(QWidget* widget) {
  if (!widget) return 0;
  Table& t = table();
  auto found = t.byWidget.constFind(widget);
  if (found != t.byWidget.constEnd()) return found.value();
  uint32_t handle = t.next;
  t.next += 4;
  t.byHandle.insert(handle, widget);
  t.byWidget.insert(widget, handle);
  QObject::connect(widget, &QObject::destroyed, [handle, widget]() {
    Table& tt = table();
    tt.byHandle.remove(handle);
    tt.byWidget.remove(widget);
  });
  return handle;
}

QWidget* WindowWidget(uint32_t handle) {
  if (handle == 0) return nullptr;
  auto found = table().byHandle.constFind(handle);
  return found == table().byHandle.constEnd() ? nullptr : found.value().data();
}

uint32_t WindowHandle(const QWidget* widget) {
  if (!widget) return 0;
  return table().byWidget.value(widget, 0);
}

}  // namespace native
