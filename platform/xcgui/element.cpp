// Elements: registration of handlers, sizes, visibility, texts and the
// button, edit, shape and slider calls.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/xcgui/eliding_widgets.h"
#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"
#include "platform/xcgui/xcgui_testing.h"

namespace kit {
namespace {

// Connects the element's own Qt signals to kit events once.
void ConnectSignals(Element* e) {
  QWidget* w = e->widget;
  // The xcConnected property marks a widget whose signals are already wired. Register runs this
  // for every handler, and XCT_Click and XCT_MoveSlider run it as well. Without the mark, one
  // click would raise event 34 once per connection.
  if (!w || w->property("xcConnected").toBool()) return;
  w->setProperty("xcConnected", true);
  // The lambdas capture the handle and look the element up again with FindElement on each signal,
  // instead of keeping a pointer that could outlive it.
  HELE handle = e->handle;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    QObject::connect(b, &QAbstractButton::clicked, b, [handle, b]() {
      // A button that is not checkable raises event 34 directly, with no state juggling.
      if (!b->isCheckable()) {
        RaiseNoArgs(FindElement(handle), 34);
        return;
      }
      // The kit raises a check button's click before the box flips: the
      // handler reads the state the user saw when clicking.
      const bool after = b->isChecked();
      {
        QSignalBlocker quiet(b);
        b->setChecked(!after);
      }
      RaiseNoArgs(FindElement(handle), 34);
      // The post-click state is restored only if the element still exists and the box still shows
      // the reverted state. A handler that set the box to that reverted state leaves it there.
      if (FindElement(handle) && b->isChecked() == !after) {
        QSignalBlocker quiet(b);
        b->setChecked(after);
      }
    });
  }
  if (auto* s = qobject_cast<QSlider*>(w)) {
    // Only the user's moves are reported, not XSliderBar_SetPos.
    QObject::connect(s, &QSlider::valueChanged, s, [handle, s](int value) {
      // xcSetting also covers the valueChanged that setRange emits when it clamps the current
      // value. XCT_MoveSlider does not set the flag, so it raises event 63 just as a user drag
      // does.
      if (!s->property("xcSetting").toBool()) RaiseInt(FindElement(handle), 63, value);
    });
  }
}

// Tries line edit, plain text edit, label and button, in that order. Any other widget, a window
// included, gives its window title.
QString TextOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return w->windowTitle();
}

// Copies at most size - 1 UTF-16 units plus a terminating zero, but returns the full length, so a
// result of size or more means the text was cut. A null buffer or a size of 0 or less only
// measures. Example: a text of 10 units with size 4 copies 3 units and a zero, and returns 10.
int CopyOut(const QString& text, WCHAR* out, int size) {
  if (out && size > 0) {
    int n = std::min<int>(text.size(), size - 1);
    std::copy_n(reinterpret_cast<const WCHAR*>(text.utf16()), n, out);
    out[n] = 0;
  }
  return static_cast<int>(text.size());
}

// An unknown handle or a null handler fails and stores nothing. A duplicate is appended again, not
// merged. Signals are wired after the handler is stored.
bool Register(HELE hEle, int event, void* handler, int kind) {
  Element* e = FindElement(hEle);
  if (!e || !handler) return false;
  e->handlers.push_back({event, kind, handler});
  ConnectSignals(e);
  return true;
}

}  // namespace

// Exposes CopyOut to the kit's other files, with the same truncation rule and the same full-length
// result.
int CopyText(const QString& text, WCHAR* out, int size) { return CopyOut(text, out, size); }

}  // namespace kit

using namespace kit;

// The three registration calls differ only in the kind stored in the Registration (kRegC, kRegC1
// or kRegC2), which stays with the handler for raising.
XC_EXPORT BOOL XEle_RegEventC(HELE hEle, int event, void* handler) {
  return Register(hEle, event, handler, kRegC) ? TRUE : FALSE;
}
XC_EXPORT BOOL XEle_RegEventC1(HELE hEle, int event, void* handler) {
  return Register(hEle, event, handler, kRegC1) ? TRUE : FALSE;
}
XC_EXPORT BOOL XEle_RegEventC2(HELE hEle, int event, void* handler) {
  return Register(hEle, event, handler, kRegC2) ? TRUE : FALSE;
}

// Only a visible widget is repainted at once when immediate is set. Otherwise update schedules the
// paint on the event loop.
XC_EXPORT void XEle_RedrawEle(HELE hEle, BOOL immediate) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return;
  if (immediate && e->widget->isVisible()) e->widget->repaint();
  else e->widget->update();
}

// The UINT argument is ignored. The element's own layout is invalidated first, so cached size
// hints are recomputed. The parent's layout is then activated, so it places the element at its new
// size.
XC_EXPORT void XEle_AdjustLayout(HELE hEle, UINT) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return;
  if (QLayout* l = e->widget->layout()) {
    l->invalidate();
    l->activate();
  }
  if (QWidget* p = e->widget->parentWidget())
    if (p->layout()) p->layout()->activate();
}

XC_EXPORT void XEle_ShowEle(HELE hEle, BOOL show) {
  Element* e = FindElement(hEle);
  if (e && e->widget) e->widget->setVisible(show != FALSE);
}

// Tests only the element's own hidden flag, so an element shown inside a hidden parent still
// counts as shown. XCT_IsVisible walks the parents instead.
XC_EXPORT BOOL XEle_IsShow(HELE hEle) {
  Element* e = FindElement(hEle);
  return e && e->widget && !e->widget->isHidden() ? TRUE : FALSE;
}

// Negative sizes are clamped to 0 before ApplySizes passes them to the widget.
XC_EXPORT void XEle_SetMinSize(HELE hEle, int width, int height) {
  Element* e = FindElement(hEle);
  if (!e) return;
  e->minWidth = std::max(0, width);
  e->minHeight = std::max(0, height);
  ApplySizes(e);
}

XC_EXPORT void XEle_SetDragBorder(HELE hEle, int borders) {
  Element* e = FindElement(hEle);
  if (!e) return;
  // Bits 1, 2, 4 and 8 go to the left, top, right and bottom padding below, and higher bits are
  // dropped. Example: borders 6 gives "padding: 5px 5px 0px 0px", that is top and right.
  e->dragBorders = borders & 15;
  // A tree or list keeps its scroll bars clear of the grips: the grip is a
  // strip of its own at each border that drags, not the scroll bar's edge.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(e->widget.data())) {
    // As padding: a style sheet's box would override plain contents margins.
    const int g = kDragGripWidth;
    // The widget then has this sheet and nothing else, which replaces a colour set by
    // XEle_SetTextColor. That call in turn replaces this padding.
    area->setStyleSheet(QStringLiteral("QAbstractScrollArea { padding: %1px %2px %3px %4px; }")
                            .arg((borders & 2) ? g : 0)
                            .arg((borders & 4) ? g : 0)
                            .arg((borders & 8) ? g : 0)
                            .arg((borders & 1) ? g : 0));
  }
}

XC_EXPORT void XEle_SetWidth(HELE hEle, int width) {
  Element* e = FindElement(hEle);
  if (!e) return;
  // Type 0 is fixed, with the width clamped to 0 or more.
  e->widthType = 0;
  e->widthValue = std::max(0, width);
  ApplySizes(e);
}

// Reports the widget's current laid-out width, not the stored widthValue, and 0 for an unknown
// handle.
XC_EXPORT int XEle_GetWidth(HELE hEle) {
  Element* e = FindElement(hEle);
  return e && e->widget ? e->widget->width() : 0;
}

XC_EXPORT void XEle_SetLayoutWidth(HELE hEle, int sizeType, int width) {
  Element* e = FindElement(hEle);
  if (!e) return;
  // Types outside 0 to 2 fall back to 2 (auto). Example: sizeType 5 with width 30 stores auto with
  // value 30.
  e->widthType = sizeType >= 0 && sizeType <= 2 ? sizeType : 2;
  e->widthValue = std::max(0, width);
  ApplySizes(e);
}

XC_EXPORT void XEle_SetTextColor(HELE hEle, COLORREF color, BYTE alpha) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return;
  e->textColor = FromColorRef(color, alpha);
  // The sheet has no selector, so the colour also reaches child widgets that do not set their own.
  e->widget->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                               .arg(e->textColor.red())
                               .arg(e->textColor.green())
                               .arg(e->textColor.blue())
                               .arg(e->textColor.alpha()));
}

XC_EXPORT void XEle_GetWndClientRect(HELE hEle, RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return;
  QWidget* top = e->widget->window();
  QPoint p = e->widget->mapTo(top, QPoint(0, 0));
  *rect = RECT{p.x(), p.y(), p.x() + e->widget->width(), p.y() + e->widget->height()};
}

XC_EXPORT void XEle_PointClientToWndClient(HELE hEle, POINT* pt) {
  Element* e = FindElement(hEle);
  if (!pt || !e || !e->widget) return;
  // Example: an element placed at (10, 20) in its window maps the point (3, 4) to (13, 24).
  QPoint p = e->widget->mapTo(e->widget->window(), QPoint(pt->x, pt->y));
  pt->x = p.x();
  pt->y = p.y();
}

XC_EXPORT void XBtn_SetCheck(HELE hEle, BOOL check) {
  Element* e = FindElement(hEle);
  if (!e) return;
  if (auto* b = qobject_cast<QAbstractButton*>(e->widget.data())) {
    // Any button is made checkable first. setChecked does not emit clicked, so no event 34 is
    // raised.
    b->setCheckable(true);
    b->setChecked(check != FALSE);
  }
}

XC_EXPORT BOOL XBtn_IsCheck(HELE hEle) {
  Element* e = FindElement(hEle);
  auto* b = e ? qobject_cast<QAbstractButton*>(e->widget.data()) : nullptr;
  return b && b->isChecked() ? TRUE : FALSE;
}

XC_EXPORT void XEdit_SetText(HELE hEle, const WCHAR* text) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return;
  QString t = FromWide(text);
  // Only line edits and plain text edits take the text; other widgets ignore it.
  if (auto* l = qobject_cast<QLineEdit*>(e->widget.data())) l->setText(t);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data())) p->setPlainText(t);
}

XC_EXPORT int XEdit_GetText(HELE hEle, WCHAR* out, int size) {
  Element* e = FindElement(hEle);
  // The buffer is emptied first, so a failure leaves an empty string. Unlike CopyOut, the result
  // is the number of units copied: 10 units into a buffer of 4 returns 3.
  if (out && size > 0) out[0] = 0;
  if (!e || !e->widget) return 0;
  QString t;
  if (auto* l = qobject_cast<QLineEdit*>(e->widget.data())) t = l->text();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data())) t = p->toPlainText();
  CopyOut(t, out, size);
  return std::min<int>(t.size(), size > 0 ? size - 1 : 0);
}

XC_EXPORT int XEdit_GetLength(HELE hEle) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return 0;
  // The length is in UTF-16 units, and 0 for widgets that are not edits.
  if (auto* l = qobject_cast<QLineEdit*>(e->widget.data())) return static_cast<int>(l->text().size());
  if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data()))
    return static_cast<int>(p->toPlainText().size());
  return 0;
}

XC_EXPORT void XEdit_EnableAutoWrap(HELE hEle, BOOL wrap) {
  Element* e = FindElement(hEle);
  if (!e) return;
  // Only a multi-line edit wraps; a line edit ignores the call.
  if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data()))
    p->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

XC_EXPORT void XEdit_SetTextAlign(HELE hEle, int align) {
  Element* e = FindElement(hEle);
  auto* l = e ? qobject_cast<QLineEdit*>(e->widget.data()) : nullptr;
  if (!l) return;
  // Bit 1 centres and takes precedence over bit 2, which right-aligns, so align 3 centres.
  // Vertical centring is always added.
  Qt::Alignment a = (align & 1) ? Qt::AlignHCenter : (align & 2) ? Qt::AlignRight : Qt::AlignLeft;
  l->setAlignment(a | Qt::AlignVCenter);
}

XC_EXPORT void XEdit_EnableReadOnly(HELE hEle, BOOL readOnly) {
  Element* e = FindElement(hEle);
  if (!e) return;
  if (auto* l = qobject_cast<QLineEdit*>(e->widget.data())) l->setReadOnly(readOnly != FALSE);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data())) p->setReadOnly(readOnly != FALSE);
}

XC_EXPORT void XShapeText_SetText(HXCGUI hShape, const WCHAR* text) {
  Element* e = FindElement(hShape);
  if (auto* l = e ? qobject_cast<QLabel*>(e->widget.data()) : nullptr) l->setText(FromWide(text));
}

XC_EXPORT void XShape_Redraw(HXCGUI hShape) {
  Element* e = FindElement(hShape);
  if (e && e->widget) e->widget->update();
}

XC_EXPORT void XSliderBar_SetRange(HELE hEle, int range) {
  Element* e = FindElement(hEle);
  if (auto* s = e ? qobject_cast<QSlider*>(e->widget.data()) : nullptr) {
    // xcSetting keeps a value clamped by setRange from raising event 63. A negative range becomes
    // 0 to 0.
    s->setProperty("xcSetting", true);
    s->setRange(0, std::max(0, range));
    s->setProperty("xcSetting", false);
  }
}

XC_EXPORT void XSliderBar_SetPos(HELE hEle, int pos) {
  Element* e = FindElement(hEle);
  if (auto* s = e ? qobject_cast<QSlider*>(e->widget.data()) : nullptr) {
    s->setProperty("xcSetting", true);
    // Qt clamps pos into the slider's range.
    s->setValue(pos);
    s->setProperty("xcSetting", false);
  }
}

// --- test entry points ----------------------------------------------------

XCT_API QWidget* XCT_Widget(uint32_t handle) {
  // Any object that carries a widget, element or window, gives its widget.
  Widgety* w = FindWidgety(handle);
  return w ? w->widget.data() : nullptr;
}

XCT_API BOOL XCT_Click(uint32_t hEle) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return FALSE;
  // A button is wired first, so even one with no registered handler goes through the same lambda
  // as a user click, checked-state handling included. Other elements get event 34 raised directly.
  if (auto* b = qobject_cast<QAbstractButton*>(e->widget.data())) {
    ConnectSignals(e);
    b->click();
  } else {
    RaiseNoArgs(e, 34);
  }
  return TRUE;
}

XCT_API BOOL XCT_TypeText(uint32_t hEle, const WCHAR* text) {
  Element* e = FindElement(hEle);
  auto* l = e ? qobject_cast<QLineEdit*>(e->widget.data()) : nullptr;
  if (!l || l->isReadOnly()) return FALSE;
  l->setText(FromWide(text));
  return TRUE;
}

XCT_API BOOL XCT_PressKey(uint32_t hEle, int virtualKey) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return FALSE;
  // Enter (13) and Escape (27) map to Qt keys, with their control characters as text. Any other
  // code is used unchanged both as the Qt key and as the text character.
  int key = virtualKey == 13 ? Qt::Key_Return : virtualKey == 27 ? Qt::Key_Escape : virtualKey;
  QString text = virtualKey == 13 ? QStringLiteral("\r") : virtualKey == 27 ? QString(QChar(27)) : QString(QChar(virtualKey));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(e->widget.data(), &press);
  // A handler run by the press may destroy the widget. The QPointer then reads null and the
  // release is skipped.
  if (e->widget) QApplication::sendEvent(e->widget.data(), &release);
  return TRUE;
}

XCT_API BOOL XCT_LoseFocus(uint32_t hEle) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return FALSE;
  // A synthetic focus-out reaches the widget without changing which widget has focus.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(e->widget.data(), &out);
  return TRUE;
}

XCT_API BOOL XCT_Hover(uint32_t hEle) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return FALSE;
  // Raises the resting event at once, without the still-pointer wait a real hover needs.
  RaiseRest(e);
  return TRUE;
}

XCT_API BOOL XCT_Leave(uint32_t hEle) {
  Element* e = FindElement(hEle);
  if (!e || !e->widget) return FALSE;
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(e->widget, &leave);
  return TRUE;
}

XCT_API BOOL XCT_MoveSlider(uint32_t hEle, int pos) {
  Element* e = FindElement(hEle);
  auto* s = e ? qobject_cast<QSlider*>(e->widget.data()) : nullptr;
  if (!s) return FALSE;
  // Wiring first lets setValue, sent without xcSetting, raise event 63 as a user move would.
  // Nothing is raised when pos, after clamping, equals the current value, since Qt then emits no
  // change.
  ConnectSignals(e);
  s->setValue(pos);
  return TRUE;
}

XCT_API int XCT_GetText(uint32_t hEle, WCHAR* out, int size) {
  Widgety* w = FindWidgety(hEle);
  // An unknown handle or a gone widget measures an empty text: the result is 0 and the buffer is
  // emptied.
  if (!w || !w->widget) return CopyOut(QString(), out, size);
  return CopyOut(TextOf(w->widget), out, size);
}

XCT_API int XCT_GetShownText(uint32_t hEle, WCHAR* out, int size) {
  Widgety* w = FindWidgety(hEle);
  // For an eliding label, the result is the text as drawn, with any ellipsis. Every other widget
  // falls back to its full text.
  auto* label = w ? dynamic_cast<xcgui::ElidingLabel*>(w->widget.data()) : nullptr;
  if (!label) return XCT_GetText(hEle, out, size);
  return CopyOut(label->ShownText(), out, size);
}

XCT_API BOOL XCT_IsVisible(uint32_t hEle) {
  Widgety* w = FindWidgety(hEle);
  if (!w || !w->widget) return FALSE;
  // Visible to the user when it and every parent up to the window are shown.
  for (QWidget* p = w->widget; p; p = p->isWindow() ? nullptr : p->parentWidget())
    if (p->isHidden()) return FALSE;
  return TRUE;
}

// True for any live object kind, not only widgets.
XCT_API BOOL XCT_IsLiveHandle(uint32_t handle) { return Find(handle) ? TRUE : FALSE; }
