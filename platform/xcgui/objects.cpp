// The handle table, event delivery and the kit's start and end.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/win32/native/native_window.h"
#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"

namespace kit {
namespace {

// One registry for the whole process: objects owns every kit object by handle, and byWidget maps
// Qt widgets and watched viewports back to a handle. next only counts up, so each AddObject gets a
// handle not given out before, and never 0, which Find treats as no object.
struct Table {
  std::unordered_map<HXCGUI, std::unique_ptr<Object>> objects;
  QHash<const QWidget*, HXCGUI> byWidget;
  HXCGUI next = 0x00200010;
};

// A function-local static, so the table is built on first use whatever order other statics are
// initialized in.
Table& table() {
  static Table t;
  return t;
}

// Turns Qt input and size events of kit widgets into kit events, and runs
// drag borders.
class Filter : public QObject {
 public:
  // Once the mouse has stayed 350 ms over a widget it entered, the timer raises the kit's rest
  // event. It does so only if the widget still exists, is shown, is under the mouse and no button
  // is held; restOn_ is a QPointer, so a widget deleted meanwhile reads as null.
  Filter() {
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(350);
    QObject::connect(&restTimer_, &QTimer::timeout, [this] {
      QWidget* w = restOn_;
      if (!w || !w->isVisible() || !w->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
      if (Widgety* t = ObjectOfWidget(w)) RaiseRest(t);
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer restTimer_;
  QPointer<QWidget> restOn_;     // entered, waiting to rest
  QPointer<QWidget> pressedOn_;  // pressed since entered: no rest event until left
  QPointer<QWidget> dragging_;
  // Border bits of the drag in progress, as BorderAt returns them. The three fields below keep the
  // global point, local point and widget size at the press, and each move recomputes the size from
  // them.
  int dragBorder_ = 0;
  QPoint dragStart_;
  QPoint dragStartLocal_;
  QSize dragStartSize_;
};

// One filter is created on first use and never deleted, so every watched widget shares the same
// rest timer and drag state.
Filter& filter() {
  static Filter* f = new Filter;
  return *f;
}

// Which borders of the widget the point (widget coordinates) lies on.
int BorderAt(Element* e, QWidget* w, QPoint p) {
  // Bits are 1 left, 2 top, 4 right and 8 bottom, and only borders enabled in dragBorders count: a
  // point in the bottom-right grip corner with all borders enabled gives 4 | 8 = 12.
  const int grip = kDragGripWidth;
  int hit = 0;
  if ((e->dragBorders & 1) && p.x() < grip) hit |= 1;
  if ((e->dragBorders & 2) && p.y() < grip) hit |= 2;
  if ((e->dragBorders & 4) && p.x() >= w->width() - grip) hit |= 4;
  if ((e->dragBorders & 8) && p.y() >= w->height() - grip) hit |= 8;
  return hit;
}

// The Windows virtual-key code of a Qt key; 0 for keys the kit does not report.
uintptr_t VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return 46;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: break;
  }
  // Digits and letters have their ASCII codes as virtual keys.
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_Space)
    return static_cast<uintptr_t>(key);
  // Function keys, modifiers and punctuation all end here, so KeyPress raises nothing for them.
  return 0;
}

bool Filter::eventFilter(QObject* watched, QEvent* event) {
  // The source may be the element's widget or a scroll area's viewport that WatchWidget mapped to
  // the same handle; widgets with no handle pass through untouched.
  auto* source = qobject_cast<QWidget*>(watched);
  if (!source) return false;
  Widgety* target = ObjectOfWidget(source);
  if (!target || !target->widget) return false;
  QWidget* w = target->widget;
  // Windows leave element null, so drag borders, resize, key and focus events are handled only for
  // elements; the static_cast relies on every other Widgety kind being an Element.
  auto* element = (target->kind != Kind::Window && target->kind != Kind::ModalWindow &&
                   target->kind != Kind::MenuWindow)
                      ? static_cast<Element*>(target)
                      : nullptr;
  switch (event->type()) {
    case QEvent::Enter:
      // Each enter arms the rest timer, unless the widget was pressed and has not been left since.
      if (source == w && pressedOn_ != w) {
        restOn_ = w;
        restTimer_.start();
      }
      break;
    case QEvent::Leave:
      // Leaving stops a pending rest for this widget and clears the press mark, so the next enter
      // can rest again; the leave event is raised whether or not a rest happened.
      if (source == w) {
        if (restOn_ == w) restTimer_.stop();
        if (pressedOn_ == w) pressedOn_ = nullptr;
        RaiseNoArgs(target, 8);
      }
      break;
    case QEvent::Resize:
      if (source == w && element) RaiseInt(target, 36, 0);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      // A click is no rest: no hover menu pops up over it.
      if (event->type() == QEvent::MouseButtonPress && source == w) {
        if (restOn_ == w) restTimer_.stop();
        pressedOn_ = w;
      }
      auto* me = static_cast<QMouseEvent*>(event);
      // Viewport events come in viewport coordinates; mapping them to the scroll area keeps every
      // point the kit sees in the element's own coordinates.
      QPoint p = source == w ? me->position().toPoint() : source->mapTo(w, me->position().toPoint());
      // Drag borders come first: a drag is the element's own business.
      if (element && element->dragBorders) {
        int border = BorderAt(element, w, p);
        if (event->type() == QEvent::MouseMove) {
          // While this widget is dragged, every move rewrites the size and is consumed. Right edge
          // example: start width 200, pressed at local x 198, pointer now at 230 gives 200 + 230 -
          // 198 = 232.
          if (dragging_ == w) {
            QPoint d = me->globalPosition().toPoint() - dragStart_;
            // Right and bottom edges follow the point inside the element,
            // whose left and top stay where they are.
            if (dragBorder_ & 4)
              element->widthValue = std::max(element->minWidth, p.x() + dragStartSize_.width() - dragStartLocal_.x());
            // The left and top edges size from the global movement: moving 30 pixels left makes
            // d.x -30, so a start width of 200 becomes 230. Every result is clamped at the
            // minimum.
            if (dragBorder_ & 1) element->widthValue = std::max(element->minWidth, dragStartSize_.width() - d.x());
            if (dragBorder_ & 8)
              element->heightValue = std::max(element->minHeight, p.y() + dragStartSize_.height() - dragStartLocal_.y());
            if (dragBorder_ & 2) element->heightValue = std::max(element->minHeight, dragStartSize_.height() - d.y());
            // Mask 5 (left or right) and mask 10 (top or bottom) switch the dragged dimension to
            // type 0, which ApplySizes treats as a fixed size, so the new value takes effect.
            if (dragBorder_ & 5) element->widthType = 0;
            if (dragBorder_ & 10) element->heightType = 0;
            ApplySizes(element);
            return true;
          }
          // Outside a drag, hovering a border only changes the cursor; a corner shows the
          // horizontal cursor because the width test comes first.
          if (border & 5) source->setCursor(Qt::SizeHorCursor);
          else if (border & 10) source->setCursor(Qt::SizeVerCursor);
          else source->unsetCursor();
        } else if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && border) {
          // A left press on an enabled border starts the drag and is consumed, so no kit press
          // event is raised for it.
          dragging_ = w;
          dragBorder_ = border;
          dragStart_ = me->globalPosition().toPoint();
          dragStartLocal_ = p;
          dragStartSize_ = w->size();
          return true;
        } else if (event->type() == QEvent::MouseButtonRelease && dragging_ == w) {
          // The release that ends a drag is consumed too; all other moves and releases fall
          // through to the normal mouse events.
          dragging_ = nullptr;
          return true;
        }
      }
      // Only presses, releases and left double clicks become kit mouse events, with Shift adding
      // flag 4 and Control flag 8; moves raise nothing. The filter still returns false, so Qt
      // handles the event as well.
      POINT pt{p.x(), p.y()};
      UINT flags = 0;
      if (me->modifiers() & Qt::ShiftModifier) flags |= 4;
      if (me->modifiers() & Qt::ControlModifier) flags |= 8;
      if (event->type() == QEvent::MouseButtonPress) {
        if (me->button() == Qt::LeftButton) RaiseMouse(target, 10, flags, pt);
        if (me->button() == Qt::RightButton) RaiseMouse(target, 12, flags, pt);
      } else if (event->type() == QEvent::MouseButtonRelease) {
        if (me->button() == Qt::LeftButton) RaiseMouse(target, 11, flags, pt);
        if (me->button() == Qt::RightButton) RaiseMouse(target, 13, flags, pt);
      } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (me->button() == Qt::LeftButton) RaiseMouse(target, 14, flags, pt);
      }
      break;
    }
    case QEvent::KeyPress:
      if (element && source == w) {
        uintptr_t key = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
        // The key is taken from Qt only when a handler marks it handled.
        if (key && RaiseKey(target, 39, key, 0)) return true;
      }
      break;
    case QEvent::FocusOut:
      if (element && source == w) RaiseNoArgs(target, 32);
      break;
    default:
      break;
  }
  return false;
}

template <typename... A>
bool Raise(Widgety* target, int event, A... args) {
  if (!target) return false;
  HXCGUI handle = target->handle;
  std::vector<Registration> chosen;
  for (const auto& r : target->handlers)
    if (r.event == event) chosen.push_back(r);
  BOOL handled = FALSE;
  for (const auto& r : chosen) {
    if (r.kind == kRegC)
      reinterpret_cast<int (*)(A..., BOOL*)>(r.fn)(args..., &handled);
    else
      reinterpret_cast<int (*)(HELE, A..., BOOL*)>(r.fn)(handle, args..., &handled);
    if (handled || Find(handle) != target) break;
  }
  return handled != FALSE;
}

}  // namespace

// The table owns the object from here on. A Widgety whose widget already exists is mapped at once;
// a widget made later needs MapWidget.
HXCGUI AddObject(std::unique_ptr<Object> object) {
  Table& t = table();
  HXCGUI h = t.next++;
  object->handle = h;
  auto* w = dynamic_cast<Widgety*>(object.get());
  if (w && w->widget) t.byWidget.insert(w->widget.data(), h);
  t.objects.emplace(h, std::move(object));
  return h;
}

Object* Find(HXCGUI handle) {
  if (!handle) return nullptr;
  auto& objects = table().objects;
  auto found = objects.find(handle);
  return found == objects.end() ? nullptr : found->second.get();
}

void RemoveObject(HXCGUI handle) {
  Table& t = table();
  auto found = t.objects.find(handle);
  if (found == t.objects.end()) return;
  // Detach first: destroying the object may destroy widgets that look back.
  std::unique_ptr<Object> object = std::move(found->second);
  t.objects.erase(found);
  // Every widget mapped to the handle is dropped, including a viewport mapped by WatchWidget. The
  // object itself is destroyed when the local unique_ptr leaves scope, after the table no longer
  // knows it.
  for (auto it = t.byWidget.begin(); it != t.byWidget.end();) {
    if (it.value() == handle) it = t.byWidget.erase(it);
    else ++it;
  }
}

void MapWidget(const QWidget* widget, HXCGUI handle) { table().byWidget.insert(widget, handle); }

// Only these element kinds count; any other kind or an unknown handle gives null.
Element* FindElement(HXCGUI handle) {
  Object* o = Find(handle);
  if (!o) return nullptr;
  switch (o->kind) {
    case Kind::Element: case Kind::Button: case Kind::Check: case Kind::Edit:
    case Kind::ShapeText: case Kind::ShapePicture: case Kind::Slider: case Kind::Tree:
    case Kind::List:
      return static_cast<Element*>(o);
    default:
      return nullptr;
  }
}

Window* FindWindow(HXCGUI handle) {
  return FindAs<Window>(handle, {Kind::Window, Kind::ModalWindow, Kind::MenuWindow});
}

Widgety* FindWidgety(HXCGUI handle) {
  if (Element* e = FindElement(handle)) return e;
  return FindWindow(handle);
}

Widgety* ObjectOfWidget(const QWidget* widget) {
  // An unmapped widget gives handle 0, which Find turns into null.
  HXCGUI h = table().byWidget.value(widget, 0);
  return FindWidgety(h);
}

Window* WindowOfNative(HWND hwnd) {
  QWidget* w = native::WindowWidget(hwnd);
  if (!w) return nullptr;
  Widgety* o = ObjectOfWidget(w);
  if (o) return o->window;
  // A native window inside a kit window: its top-level kit window.
  o = ObjectOfWidget(w->window());
  return o ? o->window : nullptr;
}

bool RaiseNoArgs(Widgety* t, int event) { return Raise<>(t, event); }

namespace {
QPointer<QWidget> g_resting;
}  // namespace

void RaiseRest(Widgety* t) {
  // Saving and restoring keeps nesting right: a rest raised inside another rest handler puts the
  // outer widget back afterwards, and outside any rest handler RestingWidget gives null.
  QPointer<QWidget> outer = g_resting;
  g_resting = t->widget;
  RaiseNoArgs(t, 7);
  g_resting = outer;
}

QWidget* RestingWidget() { return g_resting; }
bool RaiseInt(Widgety* t, int event, int value) { return Raise<int>(t, event, value); }
bool RaiseIntBool(Widgety* t, int event, int value, BOOL flag) {
  return Raise<int, BOOL>(t, event, value, flag);
}
bool RaiseMouse(Widgety* t, int event, UINT flags, POINT pt) {
  // Handlers get a pointer to this local copy, so changes they make to the point stay here.
  return Raise<UINT, POINT*>(t, event, flags, &pt);
}
bool RaisePtr(Widgety* t, int event, void* record) { return Raise<void*>(t, event, record); }
bool RaiseKey(Widgety* t, int event, uintptr_t key, intptr_t flags) { return Raise<uintptr_t, intptr_t>(t, event, key, flags); }
bool RaiseDraw(Widgety* t, int event, HDRAW draw, void* record) {
  return Raise<HDRAW, void*>(t, event, draw, record);
}

// Call this only after the widget is mapped to its handle: the viewport is mapped to whatever
// handle the widget has, and an unmapped widget gives 0, so viewport events would find no object.
// Mouse tracking delivers moves with no button held, which the border cursor needs.
void WatchWidget(QWidget* widget) {
  widget->installEventFilter(&filter());
  widget->setMouseTracking(true);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    area->viewport()->installEventFilter(&filter());
    area->viewport()->setMouseTracking(true);
    MapWidget(area->viewport(), table().byWidget.value(widget, 0));
  }
}

QString FromWide(const WCHAR* text, int length) {
  if (!text) return QString();
  // A negative length means nul-terminated text. Otherwise reading stops at length or at the first
  // nul, whichever comes first, so length 5 over "ab", nul, "cd" gives "ab".
  if (length < 0) return QString::fromUtf16(text);
  int n = 0;
  while (n < length && text[n]) ++n;
  return QString::fromUtf16(text, n);
}

QColor FromColorRef(COLORREF color, int alpha) {
  // COLORREF holds red in the low byte, then green, then blue; alpha is cut to its low byte, so
  // 256 becomes 0.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, alpha & 0xFF);
}

namespace {

std::string ProgramFileName() {
  char path[4096];
  // readlink does not terminate the buffer, so the returned count gives the length; on failure a
  // fixed name is used.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "quillet";
  std::string file(path, static_cast<size_t>(n));
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  return file.substr(file.rfind('/') + 1);
}

// quillet-arch -> org.quillet.arch, the name of its installed desktop entry.
QString DesktopEntryName(const std::string& programFile) {
  const std::string prefix = "quillet-";
  // Names without the prefix are used as they are.
  if (programFile.compare(0, prefix.size(), prefix) != 0) return QString::fromStdString(programFile);
  return QString::fromStdString("org.quillet." + programFile.substr(prefix.size()));
}

}  // namespace

bool EnsureApplication() {
  // An existing QCoreApplication that is not a QApplication makes this fail, because widgets need
  // a QApplication.
  if (QApplication::instance()) return qobject_cast<QApplication*>(QApplication::instance()) != nullptr;
  // The program's own file name becomes the window class (WM_CLASS) and,
  // through the desktop entry's name, the Wayland app id, so a task bar tells
  // the editions apart and finds their icons.
  static std::string name = ProgramFileName();
  // QApplication keeps references to argc and argv for its whole life, so they and the name argv
  // points into are static.
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  new QApplication(argc, argv);
  QGuiApplication::setDesktopFileName(DesktopEntryName(name));
  return true;
}

// The size policy of a layout size type other than fixed (0).
QSizePolicy::Policy Policy(int sizeType) {
  // Type 2 and any other unlisted value give Preferred; ApplySizes handles type 0 itself.
  switch (sizeType) {
    case 1: return QSizePolicy::Expanding;
    case 3: return QSizePolicy::Ignored;
    case 4: return QSizePolicy::Minimum;
    default: return QSizePolicy::Preferred;
  }
}

void ApplySizes(Element* e) {
  QWidget* w = e->widget;
  if (!w) return;
  QSizePolicy sp = w->sizePolicy();
  if (e->widthType == 0) {
    // A fixed size never goes below the minimum: a widthValue of 50 with a minWidth of 80 gives
    // 80.
    w->setFixedWidth(std::max(e->widthValue, e->minWidth));
    sp.setHorizontalPolicy(QSizePolicy::Fixed);
  } else {
    // Restoring the maximum clears any fixed width set earlier.
    w->setMinimumWidth(e->minWidth);
    w->setMaximumWidth(QWIDGETSIZE_MAX);
    sp.setHorizontalPolicy(Policy(e->widthType));
  }
  if (e->heightType == 0) {
    w->setFixedHeight(std::max(e->heightValue, e->minHeight));
    sp.setVerticalPolicy(QSizePolicy::Fixed);
  } else {
    w->setMinimumHeight(e->minHeight);
    w->setMaximumHeight(QWIDGETSIZE_MAX);
    sp.setVerticalPolicy(Policy(e->heightType));
  }
  w->setSizePolicy(sp);
  if (QWidget* parent = w->parentWidget()) {
    // In a box layout only the dimension along the layout's direction counts: types 1 and 3 get
    // stretch 1 and all others 0, so only they share leftover space.
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
      bool horizontal = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
      int type = horizontal ? e->widthType : e->heightType;
      box->setStretchFactor(w, type == 1 || type == 3 ? 1 : 0);
    }
    // Activating now applies the new sizes at once instead of in a later layout pass, so a drag
    // resizes the element as the mouse moves.
    if (parent->layout()) parent->layout()->activate();
  }
  w->updateGeometry();
}

}  // namespace kit

using namespace kit;

// The argument is ignored.
XC_EXPORT BOOL XInitXCGUI(const WCHAR*) { return EnsureApplication() ? TRUE : FALSE; }

XC_EXPORT void XRunXCGUI() {
  if (!EnsureApplication()) return;
  QApplication::setQuitOnLastWindowClosed(true);
  // Blocks in the event loop until it quits, which happens when the last window closes.
  QApplication::exec();
}

XC_EXPORT void XExitXCGUI() {
  // Windows go first; their elements go with them.
  std::vector<HXCGUI> windows;
  for (auto& [h, o] : table().objects)
    if (o->kind == Kind::Window || o->kind == Kind::ModalWindow) windows.push_back(h);
  for (HXCGUI h : windows) {
    Window* w = FindWindow(h);
    if (!w) continue;
    // The QPointer taken before removal goes null if removing the objects already deleted the
    // widget, and deleting null does nothing.
    QPointer<QWidget> widget = w->widget;
    for (HXCGUI e : w->elements) RemoveObject(e);
    RemoveObject(h);
    delete widget.data();
  }
}
