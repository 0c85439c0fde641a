/*
 * Reads state from the Qt widgets behind kit element handles and builds fake top-level windows for
 * the window tests. FakeWindow keeps its Qt parts behind a pointer, so its header needs no Qt
 * include. Each fake window and each of its children is registered with the native layer. The
 * children are parented to the window, so Qt destroys them along with it.
 */
#include "window_probe.h"

#include <QApplication>
#include <QSlider>
#include <QWidget>

#include "platform/win32/native/native_window.h"
#include "platform/xcgui/xcgui_testing.h"

namespace {
Box BoxOf(const QRect& r) { return Box{r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

// qobject_cast gives null both for a missing widget and for one that is no QSlider, so either case
// reads as -1.
int SliderValue(uint32_t element) {
  auto* slider = qobject_cast<QSlider*>(XCT_Widget(element));
  return slider ? slider->value() : -1;
}

std::string StyleSheetOf(uint32_t element) {
  QWidget* w = XCT_Widget(element);
  return w ? w->styleSheet().toStdString() : std::string();
}

void ProcessUiEvents() { QApplication::processEvents(); }

struct FakeWindow::Parts {
  QWidget window;
  uint32_t handle = 0;
  std::vector<QWidget*> children;
};

// Child i is placed at (1+i, 2+i) with size (20+i, 10+i) relative to the 400×300 window at (5,5);
// for example, index 2 gives {3, 4, 22, 12}. Only the window's handle is kept.
FakeWindow::FakeWindow(const char* utf8Title, int children) : parts_(new Parts) {
  parts_->window.setWindowTitle(QString::fromUtf8(utf8Title));
  parts_->window.setGeometry(5, 5, 400, 300);
  parts_->handle = native::RegisterWindow(&parts_->window);
  for (int i = 0; i < children; ++i) {
    auto* child = new QWidget(&parts_->window);
    child->setGeometry(1 + i, 2 + i, 20 + i, 10 + i);
    native::RegisterWindow(child);
    parts_->children.push_back(child);
  }
}

FakeWindow::~FakeWindow() { delete parts_; }
uint32_t FakeWindow::Handle() const { return parts_->handle; }
Box FakeWindow::Geometry() const { return BoxOf(parts_->window.geometry()); }
// at() throws std::out_of_range for an index outside 0 to children-1.
Box FakeWindow::ChildGeometry(int index) const { return BoxOf(parts_->children.at(index)->geometry()); }
