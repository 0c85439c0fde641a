/*
 * Builds the bottom line and keeps its page field in step. SetPage clamps and stores the page and
 * count, and hides the page and zoom parts without a document. The field's handlers turn a typed
 * number into PageWanted and then show the stored page again.
 */
#include "page_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace viewer {

PageLine::PageLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MorvaneCorePageLine"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 1, 4, 1);
  layout->setSpacing(4);
  status_ = new QLabel(this);
  page_ = new QLineEdit(this);
  page_->setObjectName(QStringLiteral("MorvaneCorePageNumber"));
  page_->setAlignment(Qt::AlignRight);
  // Room for six digits; at most nine characters, so toInt never overflows an int.
  page_->setFixedWidth(page_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 10);
  page_->setMaxLength(9);
  count_ = new QLabel(this);
  zoom_ = new QLabel(this);
  zoom_->setMinimumWidth(zoom_->fontMetrics().horizontalAdvance(QStringLiteral("6400%")) + 8);
  zoom_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(status_, 1);
  layout->addWidget(page_);
  layout->addWidget(count_);
  layout->addSpacing(8);
  layout->addWidget(zoom_);
  connect(page_, &QLineEdit::returnPressed, this, [this] {
    bool ok = false;
    int wanted = page_->text().trimmed().toInt(&ok);
    // Anything but a page of the document puts the current page back.
    if (ok && wanted >= 1 && wanted <= total_) emit PageWanted(wanted);
    SetPage(current_, total_);
  });
  connect(page_, &QLineEdit::editingFinished, this, [this] {
    // Leaving the field without Enter drops the typed text.
    if (!page_->hasFocus()) SetPage(current_, total_);
  });
  SetPage(0, 0);
}

void PageLine::SetPage(int page, int count) {
  total_ = std::max(0, count);
  // Page 0 of 120 becomes 1 and page 130 becomes 120; with count 0 the page is 0.
  current_ = total_ ? std::clamp(page, 1, total_) : 0;
  page_->setVisible(total_ > 0);
  count_->setVisible(total_ > 0);
  zoom_->setVisible(total_ > 0);
  if (!total_) return;
  // The text stays only while the field has focus and already shows this page, so someone typing
  // keeps their cursor.
  if (!page_->hasFocus() || page_->text().isEmpty() || current_ != page_->text().toInt())
    page_->setText(QString::number(current_));
  count_->setText(QStringLiteral("/ %1").arg(total_));
}

void PageLine::SetZoom(int percent) { zoom_->setText(QStringLiteral("%1%").arg(percent)); }

QString PageLine::PageText() const {
  return total_ ? QStringLiteral("%1 / %2").arg(current_).arg(total_) : QString();
}

QString PageLine::ZoomText() const { return zoom_->text(); }

}  // namespace viewer
