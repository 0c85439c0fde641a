#include "platform/xcgui/eliding_widgets.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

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
  return QSize(full.width() - textWidth + std::min(textWidth, metrics.horizontalAdvance(kEllipsis)), full.height());
}

void ElidingButton::paintEvent(QPaintEvent* event) {
  if (text().isEmpty() || width() >= sizeHint().width()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStyleOptionButton option;
  initStyleOption(&option);
  QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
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
  return !wordWrap() && pixmap().isNull() && textFormat() == Qt::PlainText && !text().contains('\n');
}

QSize ElidingLabel::minimumSizeHint() const {
  QSize full = QLabel::minimumSizeHint();
  if (!Elides() || text().isEmpty()) return full;
  const QFontMetrics metrics = fontMetrics();
  int textWidth = metrics.horizontalAdvance(text());
  return QSize(std::max(0, full.width() - textWidth) + std::min(textWidth, metrics.horizontalAdvance(kEllipsis)),
               full.height());
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  const QFontMetrics metrics = fontMetrics();
  if (!Elides() || metrics.horizontalAdvance(text()) <= area.width()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  QString shown = metrics.elidedText(text(), Qt::ElideRight, area.width());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

}  // namespace xcgui
