// Pop-up menus (with owner-drawn items and backgrounds), the drawing
// context handed to drawing events, fonts and pictures.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include "platform/win32/native/native_window.h"
#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"
#include "platform/xcgui/xcgui_testing.h"

namespace kit {
namespace {

// Event codes raised to the owner window: kMenuSelect carries the chosen item's id, and the two
// drawing codes are raised only when the menu's matching option is on and the owner has a handler
// for that code.
constexpr int kMenuSelect = 0x700D;
constexpr int kMenuDrawBackground = 0x700F;
constexpr int kMenuDrawItem = 0x7010;
// Bits of MenuItem::flags: a separator row is 7 pixels tall, has no text and can never be chosen;
// a disabled row is greyed, cannot be chosen and is skipped by the arrow keys.
constexpr int kSeparator = 8;
constexpr int kDisabled = 4;

struct MenuItem {
  int id = 0;
  std::u16string text;
  int flags = 0;
};

class MenuPopup;

// Menu state is kept in the kit's object table under an HMENUX handle; the popup widget and its
// window handle are made on the first XMenu_Popup and reused afterwards.
struct Menu : Object {
  Menu() : Object(Kind::Menu) {}
  std::vector<MenuItem> items;
  // Pixel height of each non-separator row; XMenu_SetItemHeight keeps it at 8 or more.
  int itemHeight = 26;
  // When set, hiding the popup queues DestroyMenu, which frees the menu handle, the window handle
  // and the widget.
  bool autoDestroy = false;
  bool drawItem = false;
  bool drawBackground = false;
  QPointer<MenuPopup> popup;
  HWINDOW menuWindow = 0;  // the pop-up's own window handle
  HWINDOW owner = 0;       // the kit window that gets the menu's events
};

// Passed by pointer to the owner's drawing handler and valid only during that call; text points
// into the item's own string.
struct DrawItemRecord {
  HMENUX hMenu;
  HWINDOW hWindow;
  int itemId;
  int state;
  RECT rcItem;
  HIMAGE hIcon;
  int reserved;
  const WCHAR* text;
};
struct DrawBackgroundRecord {
  HMENUX hMenu;
  HWINDOW hWindow;
  int parentItemId;
};

// The most recently popped menu, read by XCT_OpenMenu; QPointer turns null once the widget is
// deleted.
QPointer<MenuPopup>& openMenu() {
  static QPointer<MenuPopup> p;
  return p;
}

void DestroyMenu(HMENUX handle);

// A drawing context for one drawing event.
class ScopedDraw {
 public:
  // Registers a Draw object wrapping the painter so handlers can reach it through an HDRAW; the
  // destructor removes it, so the handle is valid only while the event is being raised.
  explicit ScopedDraw(QPainter* painter) {
    auto d = std::make_unique<Draw>();
    d->painter = painter;
    handle = AddObject(std::move(d));
  }
  ~ScopedDraw() { RemoveObject(handle); }
  HDRAW handle;
};

// Draws and drives one Menu: rows stack downward from y = 2, hover_ holds the highlighted row, and
// Choose hides the popup before reporting the item id to the owner.
class MenuPopup : public QWidget {
 public:
  // A menu popped while the pointer rests on an element (hoverSource) does
  // not take the pointer: a click on the element still reaches it, and the
  // menu closes on a click elsewhere or when the pointer leaves the element
  // and the menu. Other menus are ordinary pop-ups.
  MenuPopup(HMENUX menu, QWidget* hoverSource)
      : QWidget(nullptr, hoverSource ? Qt::ToolTip | Qt::FramelessWindowHint : Qt::Popup),
        menu_(menu),
        source_(hoverSource) {
    setMouseTracking(true);
    // The widget is kept when closed and reused by the next XMenu_Popup; only DestroyMenu deletes
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (source_) {
      // The menu shows without taking focus; the timer polls the pointer every 100 ms between
      // showEvent and hideEvent.
      setAttribute(Qt::WA_ShowWithoutActivating);
      leaveCheck_.setInterval(100);
      QObject::connect(&leaveCheck_, &QTimer::timeout, this, [this] { CheckPointer(); });
    }
  }
  bool IsHoverMenu() const { return source_ != nullptr; }
  // Looked up by handle on every use, so it returns null once the menu handle has been removed.
  Menu* M() const { return FindAs<Menu>(menu_, {Kind::Menu}); }

  int HeightOf(const MenuItem& item) const { return (item.flags & kSeparator) ? 7 : M()->itemHeight; }
  // Rows are summed one by one: with itemHeight 26 and items [A, separator, B], B starts at y = 2
  // + 26 + 7 = 35 and is 26 high, inset 2 pixels on each side.
  QRect ItemRect(int i) const {
    Menu* m = M();
    int y = 2;
    for (int k = 0; k < i; ++k) y += HeightOf(m->items[k]);
    return QRect(2, y, width() - 4, HeightOf(m->items[i]));
  }
  int ItemAt(QPoint p) const {
    Menu* m = M();
    if (!m) return -1;
    for (int i = 0; i < static_cast<int>(m->items.size()); ++i)
      if (ItemRect(i).contains(p)) return i;
    return -1;
  }
  // Width is at least 120, otherwise the widest text plus 48; height is 4 for the top and bottom
  // margins plus every row, e.g. two items and a separator give 4 + 26 + 26 + 7 = 63.
  QSize Measure() const {
    Menu* m = M();
    int w = 120, h = 4;
    QFontMetrics fm(font());
    for (const auto& item : m->items) {
      if (!(item.flags & kSeparator))
        w = std::max(w, fm.horizontalAdvance(QString::fromStdU16String(item.text)) + 48);
      h += HeightOf(item);
    }
    return QSize(w, h);
  }
  // Out-of-range, separator and disabled rows do nothing and leave the menu open. Closing before
  // raising means the handler sees the popup already hidden, so it can pop a menu again
  // (XMenu_Popup refuses a visible one).
  void Choose(int index) {
    Menu* m = M();
    if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return;
    const MenuItem item = m->items[index];
    if (item.flags & (kSeparator | kDisabled)) return;
    HWINDOW owner = m->owner;
    close();
    RaiseInt(FindWindow(owner), kMenuSelect, item.id);
  }

 protected:
  // With drawBackground on and an owner handler, the owner paints the whole background and the
  // default fill and frame are skipped.
  void paintEvent(QPaintEvent*) override {
    Menu* m = M();
    if (!m) return;
    QPainter painter(this);
    Window* owner = FindWindow(m->owner);
    bool ownBackground = m->drawBackground && owner && owner->HasHandler(kMenuDrawBackground);
    if (ownBackground) {
      ScopedDraw draw(&painter);
      DrawBackgroundRecord record{menu_, m->menuWindow, 0};
      RaiseDraw(owner, kMenuDrawBackground, draw.handle, &record);
    } else {
      painter.fillRect(rect(), palette().color(QPalette::Base));
      painter.setPen(palette().color(QPalette::Mid));
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    for (int i = 0; i < static_cast<int>(m->items.size()); ++i) {
      const MenuItem& item = m->items[i];
      QRect r = ItemRect(i);
      if (item.flags & kSeparator) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(r.left() + 4, r.center().y(), r.right() - 4, r.center().y());
        continue;
      }
      if (m->drawItem && owner && owner->HasHandler(kMenuDrawItem)) {
        // Saving and restoring around the handler keeps any pen, brush or font it sets from
        // reaching later rows.
        painter.save();
        ScopedDraw draw(&painter);
        // state is 1 for the hovered row plus the disabled bit, e.g. a hovered disabled row gives
        // 1 | 4 = 5; rcItem's right and bottom lie one past the row.
        DrawItemRecord record{menu_, m->menuWindow, item.id, (i == hover_ ? 1 : 0) | (item.flags & kDisabled),
                              RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, 0, 0,
                              reinterpret_cast<const WCHAR*>(item.text.c_str())};
        RaiseDraw(owner, kMenuDrawItem, draw.handle, &record);
        painter.restore();
        continue;
      }
      // Default row: highlight only when hovered and enabled, text inset 24 pixels left and 8
      // right.
      if (i == hover_ && !(item.flags & kDisabled)) painter.fillRect(r, palette().color(QPalette::Highlight));
      painter.setPen(palette().color((item.flags & kDisabled) ? QPalette::PlaceholderText
                                     : i == hover_         ? QPalette::HighlightedText
                                                           : QPalette::Text));
      painter.drawText(r.adjusted(24, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdU16String(item.text));
    }
  }
  // Repaints only when the hovered row changes; -1 means the pointer is over no row.
  void mouseMoveEvent(QMouseEvent* e) override {
    int i = ItemAt(e->position().toPoint());
    if (i != hover_) {
      hover_ = i;
      update();
    }
  }
  // A release outside closes without choosing; a release on a margin passes -1, which Choose
  // ignores.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!rect().contains(e->position().toPoint())) {
      close();
      return;
    }
    Choose(ItemAt(e->position().toPoint()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    Menu* m = M();
    int n = m ? static_cast<int>(m->items.size()) : 0;
    if (e->key() == Qt::Key_Escape) {
      close();
    } else if ((e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) && n) {
      int step = e->key() == Qt::Key_Down ? 1 : -1;
      for (int k = 0; k < n; ++k) {
        // Wraps around: with n = 3 and nothing highlighted, Down gives (-1 + 1 + 3) % 3 = 0 and Up
        // gives (0 - 1 + 3) % 3 = 2. The loop runs at most n steps, so it ends even if no row can
        // be chosen.
        hover_ = ((hover_ < 0 ? (step > 0 ? -1 : 0) : hover_) + step + n) % n;
        if (!(m->items[hover_].flags & (kSeparator | kDisabled))) break;
      }
      update();
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // With nothing highlighted this passes -1, which Choose ignores.
      Choose(hover_);
    }
  }
  // The application-wide filter exists only while a hover menu is shown; resetting pointerSeen_
  // makes each showing wait for the pointer to enter again.
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    if (IsHoverMenu()) {
      pointerSeen_ = false;
      QToolTip::hideText();
      qApp->installEventFilter(this);
      leaveCheck_.start();
    }
  }
  // A hover menu closes on a press outside it, which still goes on to its
  // target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The element's tooltip would cover the menu's heading.
    if (event->type() == QEvent::ToolTip && isVisible() && watched == source_) return true;
    // Returning false lets the press reach its target; the global position is tested against the
    // menu's geometry.
    if (event->type() == QEvent::MouseButtonPress && watched != this && isVisible()) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (!geometry().contains(me->globalPosition().toPoint())) close();
    }
    return false;
  }
  void hideEvent(QHideEvent* e) override {
    if (IsHoverMenu()) {
      qApp->removeEventFilter(this);
      leaveCheck_.stop();
    }
    QWidget::hideEvent(e);
    Menu* m = M();
    // The destroy is queued with a zero-delay timer, so it runs after the current event, and when
    // reached from Choose, after kMenuSelect has been raised with the handle still valid.
    if (m && m->autoDestroy) {
      HMENUX h = menu_;
      QTimer::singleShot(0, qApp, [h]() { DestroyMenu(h); });
    }
  }

 private:
  // Closes once the pointer, after being over the element or the menu, is
  // over neither (a small margin bridges the gap between them).
  void CheckPointer() {
    QWidget* source = source_;
    if (!isVisible()) return;
    // A 4-pixel margin around the menu and the element bridges the gap between them; if the
    // element is gone or hidden, only the menu counts.
    QRect zone = geometry().adjusted(-4, -4, 4, 4);
    if (source && source->isVisible())
      zone = zone.united(QRect(source->mapToGlobal(QPoint(0, 0)), source->size()).adjusted(-4, -4, 4, 4));
    const bool inside = zone.contains(QCursor::pos());
    // Until the pointer has been inside once, being outside does not close the menu.
    if (inside) pointerSeen_ = true;
    else if (pointerSeen_) close();
  }

  HMENUX menu_;
  int hover_ = -1;
  QPointer<QWidget> source_;
  QTimer leaveCheck_;
  bool pointerSeen_ = false;
};

// popup and menuWindow are read before RemoveObject, since the Menu object is gone after it;
// deleteLater defers the widget's deletion to the event loop.
void DestroyMenu(HMENUX handle) {
  Menu* m = FindAs<Menu>(handle, {Kind::Menu});
  if (!m) return;
  QPointer<MenuPopup> popup = m->popup;
  HWINDOW menuWindow = m->menuWindow;
  RemoveObject(handle);
  RemoveObject(menuWindow);
  if (popup) popup->deleteLater();
}

Menu* MenuOf(HMENUX h) { return FindAs<Menu>(h, {Kind::Menu}); }

// A Draw without a painter counts as no context, so the XDraw functions do nothing with it.
Draw* DrawOf(HDRAW h) {
  Draw* d = FindAs<Draw>(h, {Kind::Draw});
  return d && d->painter ? d : nullptr;
}

// RECT's right and bottom are exclusive: {10, 20, 110, 50} becomes a 100 by 30 rectangle at (10,
// 20).
QRect ToQRect(const RECT* r) { return QRect(r->left, r->top, r->right - r->left, r->bottom - r->top); }

}  // namespace
}  // namespace kit

using namespace kit;

XC_EXPORT HMENUX XMenu_Create() {
  if (!EnsureApplication()) return 0;
  return AddObject(std::make_unique<Menu>());
}

// The fourth argument is ignored; null text gives an empty row.
XC_EXPORT void XMenu_AddItem(HMENUX hMenu, int itemId, const WCHAR* text, int, int flags) {
  // Items go into one level; sub-menus are not used by the program.
  if (Menu* m = MenuOf(hMenu)) m->items.push_back(MenuItem{itemId, text ? std::u16string(text) : std::u16string(), flags});
}

// Fails on an unknown or empty menu and on one already showing. The owner is resolved again on
// each popup and is 0 if the native window is not a kit window, so no events are raised.
XC_EXPORT BOOL XMenu_Popup(HMENUX hMenu, HWND hParentWnd, int x, int y, HELE, int position) {
  Menu* m = MenuOf(hMenu);
  if (!m || m->items.empty()) return FALSE;
  if (m->popup && m->popup->isVisible()) return FALSE;
  Window* owner = WindowOfNative(hParentWnd);
  m->owner = owner ? owner->handle : 0;
  if (!m->popup) {
    // The element under the pointer is taken only here, so whether this menu behaves as a hover
    // menu is fixed for its whole life.
    m->popup = new MenuPopup(hMenu, RestingWidget());
    auto w = std::make_unique<Window>(Kind::MenuWindow);
    w->widget = m->popup.data();
    w->window = w.get();
    m->menuWindow = AddObject(std::move(w));
    native::RegisterWindow(m->popup);
  }
  QSize size = m->popup->Measure();
  QPoint at(x, y);
  // Example: position 1 with x = 500 and width 150 puts the left edge at 350.
  if (position == 1) at.rx() -= size.width();   // the point is the top-right corner
  if (position == 2) at.ry() -= size.height();  // bottom-left
  if (QScreen* screen = QGuiApplication::screenAt(QPoint(x, y))) {
    QRect area = screen->availableGeometry();
    // Clamped to the available area of the screen holding (x, y); the max keeps the left or top
    // edge when the menu is larger than that area.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  }
  m->popup->setGeometry(QRect(at, size));
  m->popup->show();
  openMenu() = m->popup;
  return TRUE;
}

XC_EXPORT void XMenu_SetItemHeight(HMENUX hMenu, int height) {
  if (Menu* m = MenuOf(hMenu)) m->itemHeight = std::max(8, height);
}

XC_EXPORT void XMenu_SetAutoDestroy(HMENUX hMenu, BOOL autoDestroy) {
  if (Menu* m = MenuOf(hMenu)) m->autoDestroy = autoDestroy != FALSE;
}

XC_EXPORT void XMenu_EnableDrawItem(HMENUX hMenu, BOOL enable) {
  if (Menu* m = MenuOf(hMenu)) m->drawItem = enable != FALSE;
}

XC_EXPORT void XMenu_EnableDrawBackground(HMENUX hMenu, BOOL enable) {
  if (Menu* m = MenuOf(hMenu)) m->drawBackground = enable != FALSE;
}

// XDraw_DrawText uses this colour as its pen; it lasts only as long as this drawing context.
XC_EXPORT void XDraw_SetBrushColor(HDRAW hDraw, COLORREF color, BYTE alpha) {
  if (Draw* d = DrawOf(hDraw)) d->brush = FromColorRef(color, alpha);
}

// Bits 1 and 2 pick centre or right (1 wins), else left; bits 4 and 8 pick vertical centre or
// bottom (4 wins), else top.
XC_EXPORT void XDraw_SetTextAlign(HDRAW hDraw, int align) {
  if (Draw* d = DrawOf(hDraw)) d->align = align;
}

XC_EXPORT void XDraw_SetFontX(HDRAW hDraw, HFONTX hFont) {
  Draw* d = DrawOf(hDraw);
  Font* f = FindAs<Font>(hFont, {Kind::Font});
  if (d && f) d->painter->setFont(f->font);
}

XC_EXPORT void XDraw_DrawText(HDRAW hDraw, const WCHAR* text, int length, const RECT* rect) {
  Draw* d = DrawOf(hDraw);
  if (!d || !text || !rect) return;
  int flags = Qt::TextWordWrap;
  flags |= (d->align & 1) ? Qt::AlignHCenter : (d->align & 2) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (d->align & 4) ? Qt::AlignVCenter : (d->align & 8) ? Qt::AlignBottom : Qt::AlignTop;
  // Save and restore keep the text colour from outlasting this call.
  d->painter->save();
  d->painter->setPen(d->brush);
  d->painter->drawText(ToQRect(rect), flags, FromWide(text, length));
  d->painter->restore();
}

XC_EXPORT void XDraw_ImageAdaptive(HDRAW hDraw, HIMAGE hImage, const RECT* rect, BOOL onlyBorder) {
  Draw* d = DrawOf(hDraw);
  Image* image = FindAs<Image>(hImage, {Kind::Image});
  if (!d || !image || !rect || image->image.isNull()) return;
  QRect target = ToQRect(rect);
  if (!onlyBorder) {
    d->painter->drawImage(target, image->image);
    return;
  }
  // Only the border: the picture's outer quarter, stretched along the edges.
  const QImage& img = image->image;
  // Example: a 40 by 40 picture into a 100 by 60 target gives mx = my = tx = ty = 10; the top and
  // bottom strips are 100 by 10, the sides 10 by 40, and the centre is left undrawn. Edge widths
  // are capped at half the target.
  int mx = img.width() / 4, my = img.height() / 4;
  int tx = std::min(mx, target.width() / 2), ty = std::min(my, target.height() / 2);
  d->painter->drawImage(QRect(target.left(), target.top(), target.width(), ty), img, QRect(0, 0, img.width(), my));
  d->painter->drawImage(QRect(target.left(), target.bottom() - ty + 1, target.width(), ty), img,
                        QRect(0, img.height() - my, img.width(), my));
  d->painter->drawImage(QRect(target.left(), target.top() + ty, tx, target.height() - 2 * ty), img,
                        QRect(0, my, mx, img.height() - 2 * my));
  d->painter->drawImage(QRect(target.right() - tx + 1, target.top() + ty, tx, target.height() - 2 * ty), img,
                        QRect(img.width() - mx, my, mx, img.height() - 2 * my));
}

XC_EXPORT void XDraw_FillRectColor(HDRAW hDraw, const RECT* rect, COLORREF color, BYTE alpha) {
  Draw* d = DrawOf(hDraw);
  if (d && rect) d->painter->fillRect(ToQRect(rect), FromColorRef(color, alpha));
}

// style bits: 1 bold, 2 italic, 4 underline, 8 strike-out; the size is at least 1 point.
XC_EXPORT HFONTX XFont_Create2(const WCHAR* faceName, int size, int style) {
  if (!EnsureApplication()) return 0;
  auto f = std::make_unique<Font>();
  f->font = QFont(FromWide(faceName));
  f->font.setPointSize(std::max(1, size));
  f->font.setBold(style & 1);
  f->font.setItalic(style & 2);
  f->font.setUnderline(style & 4);
  f->font.setStrikeOut(style & 8);
  return AddObject(std::move(f));
}

// --- test entry points ------------------------------------------------------------

XCT_API uint32_t XCT_OpenMenu() {
  // Returns 0 when no menu has been popped or the last one is hidden.
  MenuPopup* p = openMenu();
  if (!p || !p->isVisible()) return 0;
  Menu* m = p->M();
  return m ? m->handle : 0;
}

XCT_API int XCT_MenuItemCount(uint32_t hMenu) {
  Menu* m = MenuOf(hMenu);
  return m ? static_cast<int>(m->items.size()) : 0;
}

// Picks the first row with a matching id; TRUE is returned even when Choose ignores a separator or
// disabled row.
XCT_API BOOL XCT_ChooseMenuItem(uint32_t hMenu, int itemId) {
  Menu* m = MenuOf(hMenu);
  if (!m || !m->popup || !m->popup->isVisible()) return FALSE;
  for (int i = 0; i < static_cast<int>(m->items.size()); ++i) {
    if (m->items[i].id == itemId) {
      m->popup->Choose(i);
      return TRUE;
    }
  }
  return FALSE;
}

// The handle may name a menu, which is checked first, or any widget object; a menu that has never
// been popped has no widget, so this returns FALSE.
XCT_API BOOL XCT_SaveWindowPicture(uint32_t handle, const char* pngPath) {
  QWidget* w = nullptr;
  if (Menu* m = MenuOf(handle)) w = m->popup;
  else if (Widgety* o = FindWidgety(handle)) w = o->widget;
  if (!w || !pngPath) return FALSE;
  return w->grab().save(QString::fromUtf8(pngPath), "PNG") ? TRUE : FALSE;
}
