/*
 * Draws push buttons and plain one-line labels so that text too wide for its room ends in an
 * ellipsis. Labels first try a smaller font. The minimum size hints swap the text's width for the
 * ellipsis's, so layouts can shrink these widgets that far. ShownText computes what a label draws,
 * paintEvent draws it, and event shows the whole text as a tool tip when it was cut.
 */
#include "platform/xcgui/eliding_widgets.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace xcgui {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

}  // namespace

QSize ElidingButton::minimumSizeHint() const {
  QSize full = sizeHint();
  if (text().isEmpty()) return full;
  const QFontMetrics metrics = fontMetrics();
  int textWidth = metrics.horizontalAdvance(text());
  // Example: a hint 100 wide with text 60 wide and an ellipsis 8 wide gives 48. A text narrower
  // than the ellipsis keeps its own width.
  return QSize(full.width() - textWidth + std::min(textWidth, metrics.horizontalAdvance(kEllipsis)), full.height());
}

void ElidingButton::paintEvent(QPaintEvent* event) {
  // At or above the full hint width the text fits, so the default painting is kept.
  if (text().isEmpty() || width() >= sizeHint().width()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStyleOptionButton option;
  initStyleOption(&option);
  QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // With an icon, the text starts after the icon's width plus 4 pixels.
  int textLeft = contents.left() + (icon().isNull() ? 0 : option.iconSize.width() + 4);
  int room = std::max(0, contents.right() + 1 - textLeft);
  const QFontMetrics metrics = fontMetrics();
  if (metrics.horizontalAdvance(text()) <= room) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  option.text = metrics.elidedText(text(), Qt::ElideRight, room);
  painter.drawControl(QStyle::CE_PushButton, option);
}

bool ElidingLabel::Elides() const {
  // Only unwrapped plain text without a pixmap or a line break is elided.
  return !wordWrap() && pixmap().isNull() && textFormat() == Qt::PlainText && !text().contains('\n');
}

QSize ElidingLabel::minimumSizeHint() const {
  QSize full = QLabel::minimumSizeHint();
  if (!Elides() || text().isEmpty()) return full;
  const QFontMetrics metrics = fontMetrics();
  int textWidth = metrics.horizontalAdvance(text());
  // The clamp keeps the hint from going below zero when QLabel's own hint is narrower than the
  // text.
  return QSize(std::max(0, full.width() - textWidth) + std::min(textWidth, metrics.horizontalAdvance(kEllipsis)),
               full.height());
}

// A text too long for its room is first set in a smaller font (down to 85 %),
// then cut with "…": a right-aligned text keeps its end, which sits at its
// anchor (a date strip keeps the day and weekday), any other keeps its start.
QString ElidingLabel::ShownText(QFont* shownFont) const {
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  QFont smaller = font();
  if (shownFont) *shownFont = smaller;
  if (!Elides() || fontMetrics().horizontalAdvance(text()) <= area.width()) return text();
  const qreal full = smaller.pointSizeF() > 0 ? smaller.pointSizeF() : smaller.pixelSize();
  // Steps down by 5 % of the full size and stops at the first size that fits. If none fits, the
  // smallest size tried stays and the text is then elided in it.
  for (qreal size = full * 0.95; size >= full * 0.85; size -= full * 0.05) {
    if (smaller.pointSizeF() > 0)
      smaller.setPointSizeF(size);
    else
      smaller.setPixelSize(static_cast<int>(size));
    if (QFontMetrics(smaller).horizontalAdvance(text()) <= area.width()) break;
  }
  if (shownFont) *shownFont = smaller;
  const Qt::TextElideMode mode = (alignment() & Qt::AlignRight) ? Qt::ElideLeft : Qt::ElideRight;
  return QFontMetrics(smaller).elidedText(text(), mode, area.width());
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  QFont shownFont;
  const QString shown = ShownText(&shownFont);
  // With nothing shrunk or cut, QLabel paints as usual.
  if (shown == text() && shownFont == font()) {
    QLabel::paintEvent(event);
    return;
  }
  QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  QPainter painter(this);
  drawFrame(&painter);
  painter.setFont(shownFont);
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

// What does not fit whole is shown whole in the tool tip.
bool ElidingLabel::event(QEvent* event) {
  // A label with its own tool tip keeps it; the full text is offered only when the shown text
  // differs.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && Elides()) {
    if (ShownText() != text()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
      return true;
    }
  }
  return QLabel::event(event);
}

}  // namespace xcgui
