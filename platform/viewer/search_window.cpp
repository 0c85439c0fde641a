/*
 * Builds a tool window with fixed child geometry whose field and two option controls restart a
 * BackgroundSearch, then steps through the hits and paints them over a PageView. Restart clears
 * the current hit and starts from the page on screen; each Progress signal may select the first
 * hit and refreshes the counter. Step and ShowFirstHit set currentPage_ and currentIndex_, which
 * ShowCurrent scrolls to, UpdateCounter numbers and PaintHits draws in a stronger colour. Hiding
 * stops the search and showing restarts it, so only a visible window searches.
 */
#include "search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "language.h"
#include "native_window.h"
#include "page_view.h"

namespace viewer {

SearchWindow::SearchWindow(QWidget* owner, PageView* view, const Language& language)
    : QWidget(owner, Qt::Tool), view_(view), language_(language) {
  setObjectName(QStringLiteral("MorvaneCoreSearchWindow"));
  setWindowTitle(QStringLiteral("高级搜索"));
  // Closing only hides the window, so the object and its search state survive for the next
  // showing.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(kWidth, kHeight);
  // Created in the order the program's docking takes them, each at the
  // place the docking gives it, so the window looks the same docked or not.
  background_ = new QFrame(this);
  background_->setFrameShape(QFrame::StyledPanel);
  background_->setGeometry(0, 0, kWidth, kHeight);
  counter_ = new QLabel(this);
  counter_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  counter_->setIndent(2);
  counter_->setGeometry(3, 26, kWidth, kHeight);
  next_ = new QToolButton(this);
  next_->setText(QStringLiteral("▼"));
  next_->setToolTip(language_.Text("SearchNext"));
  next_->setGeometry(211, 0, 28, 24);
  previous_ = new QToolButton(this);
  previous_->setText(QStringLiteral("▲"));
  previous_->setToolTip(language_.Text("SearchPrevious"));
  previous_->setGeometry(179, 0, 28, 24);
  matchCase_ = new QToolButton(this);
  matchCase_->setText(QStringLiteral("Aa"));
  matchCase_->setCheckable(true);
  matchCase_->setAutoRaise(true);
  matchCase_->setToolTip(language_.Text("SearchMatchCase"));
  matchCase_->setGeometry(59, 0, 16, 24);
  wholeWord_ = new QCheckBox(language_.Text("SearchWholeWord"), this);
  wholeWord_->setToolTip(language_.Text("SearchWholeWordTip"));
  wholeWord_->setGeometry(5, 8, 50, 16);
  field_ = new QLineEdit(this);
  field_->setGeometry(75, 3, 100, 20);
  field_->setClearButtonEnabled(true);
  // The list keeps the order in which the children were created.
  for (QWidget* child : std::initializer_list<QWidget*>{background_, counter_, next_, previous_, matchCase_, wholeWord_,
                                                        field_})
    native::RegisterWindow(child);
  // Return, Enter, F3 and Escape typed in the field reach HandleKey before the line edit handles
  // them.
  field_->installEventFilter(this);
  setFocusProxy(field_);

  // Any change to the text or either option discards the hits and searches from scratch.
  connect(field_, &QLineEdit::textChanged, this, &SearchWindow::Restart);
  connect(matchCase_, &QToolButton::toggled, this, &SearchWindow::Restart);
  connect(wholeWord_, &QCheckBox::toggled, this, &SearchWindow::Restart);
  connect(next_, &QToolButton::clicked, this, &SearchWindow::Next);
  connect(previous_, &QToolButton::clicked, this, &SearchWindow::Previous);
  connect(&search_, &BackgroundSearch::Progress, this, [this](int newHits) {
    // The first hit from the page the search began on is shown as soon as
    // every page up to it has been searched (threads may finish later
    // pages first).
    if (currentPage_ < 0 && search_.HitCount() > 0) ShowFirstHit();
    UpdateCounter();
    // The pages are repainted only when this batch added hits.
    if (view_ && newHits > 0) view_->viewport()->update();
  });
  connect(&search_, &BackgroundSearch::Finished, this, &SearchWindow::UpdateCounter);
  if (view_) {
    // The overlay is kept by the view, which may outlive this window; the guarded pointer turns
    // the call into nothing once the window is destroyed.
    QPointer<SearchWindow> self(this);
    view_->AddOverlay([self](PageView& v, QPainter& p) {
      if (self) self->PaintHits(v, p);
    });
    // F3 and Shift+F3 step on also from the pages while the window is open.
    for (bool back : {false, true}) {
      auto* key = new QShortcut(QKeySequence(back ? Qt::SHIFT | Qt::Key_F3 : Qt::Key_F3), view_);
      // The keys work while the focus is in the view or any of its children.
      key->setContext(Qt::WidgetWithChildrenShortcut);
      connect(key, &QShortcut::activated, this, [this, back] {
        if (isVisible()) Step(back ? -1 : +1);
      });
    }
  }
  UpdateCounter();
}

// Stops the background search in the destructor body, before any member is destroyed.
SearchWindow::~SearchWindow() { search_.Stop(); }

void SearchWindow::ShowAndActivate() {
  bool wasHidden = !isVisible();
  // Placed only when it was hidden, 24 pixels in from the view's right edge: an 800-pixel view
  // gives x = 800 − 270 − 24 = 506, and a narrow view gives 0.
  if (wasHidden && view_) move(view_->mapToGlobal(QPoint(std::max(0, view_->width() - kWidth - 24), 8)));
  show();
  if (wasHidden) Restart();  // hiding ended the search
  raise();
  activateWindow();
  // The window in front must be this one as soon as the tool is chosen:
  // the program docks it right after.
  QApplication::setActiveWindow(this);
  field_->setFocus();
  field_->selectAll();
  // The window manager may hand the focus over only later, after a round
  // through the main window: the old text is selected again then, so that
  // typing replaces it.
  selectOnActivation_ = true;
}

void SearchWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Runs once after ShowAndActivate, at the first activation that makes this the active window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && selectOnActivation_) {
    selectOnActivation_ = false;
    field_->setFocus(Qt::ActiveWindowFocusReason);
    field_->selectAll();
  }
}

void SearchWindow::SetDocument(std::shared_ptr<PdfDocument> document) {
  // The running search is stopped before the document it reads is replaced.
  search_.Stop();
  document_ = std::move(document);
  Restart();
}

void SearchWindow::Restart() {
  currentPage_ = currentIndex_ = -1;
  // CurrentPage may be negative, so the start is never below page 0.
  int first = view_ ? std::max(0, view_->CurrentPage()) : 0;
  startPage_ = first;
  SearchOptions options;
  options.matchCase = matchCase_->isChecked();
  options.wholeWord = wholeWord_->isChecked();
  // A hidden window searches nothing (showing it starts again).
  search_.Start(isVisible() ? document_ : nullptr, field_->text(), options, first);
  UpdateCounter();
  if (view_) view_->viewport()->update();
}

void SearchWindow::Next() { Step(+1); }
void SearchWindow::Previous() { Step(-1); }

void SearchWindow::ShowFirstHit() {
  const auto& hits = search_.Hits();
  int pages = static_cast<int>(hits.size());
  for (int n = 0; n < pages; ++n) {
    // Pages are visited cyclically from the start page: with 10 pages and a start of 7 the order
    // is 7, 8, 9, 0 … 6.
    int page = (startPage_ + n) % pages;
    // An unsearched page in that order ends the attempt, since a later hit there could come first;
    // the next Progress signal tries again.
    if (!search_.Searched(page)) return;
    if (!hits[page].empty()) {
      currentPage_ = page;
      currentIndex_ = 0;
      ShowCurrent();
      UpdateCounter();
      return;
    }
  }
}

void SearchWindow::Step(int direction) {
  const auto& hits = search_.Hits();
  int pages = static_cast<int>(hits.size());
  if (pages == 0 || search_.HitCount() == 0) return;
  int page = currentPage_, index = currentIndex_;
  if (page < 0) {
    // From the page on screen: its first hit, or the next page's.
    page = view_ ? std::clamp(view_->CurrentPage(), 0, pages - 1) : 0;
    // The index starts one before the first hit or one past the last, so adding the direction
    // lands on the first or last hit of that page.
    index = direction > 0 ? -1 : static_cast<int>(hits[page].size());
  }
  index += direction;
  // Up to pages + 1 tries, so the start page is visited again: one page with 3 hits at index 2
  // going forward gives index 3, wraps to the same page, and takes index 0.
  for (int n = 0; n <= pages; ++n) {
    if (index >= 0 && index < static_cast<int>(hits[page].size())) {
      currentPage_ = page;
      currentIndex_ = index;
      ShowCurrent();
      UpdateCounter();
      return;
    }
    // Adding pages keeps the result non-negative when stepping back from page 0.
    page = (page + direction + pages) % pages;
    index = direction > 0 ? 0 : static_cast<int>(hits[page].size()) - 1;
  }
}

void SearchWindow::ShowCurrent() {
  if (!view_ || currentPage_ < 0) return;
  const SearchMatch& match = search_.Hits()[currentPage_][currentIndex_];
  if (match.empty()) return;
  QRectF onScreen;
  for (const QRectF& box : match)
    for (QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
      QPointF p = view_->PageToViewport(currentPage_, corner);
      onScreen = onScreen.isNull() ? QRectF(p, QSizeF(0.01, 0.01)) : onScreen.united(QRectF(p, QSizeF(0.01, 0.01)));
    }
  QRect window = view_->viewport()->rect();
  // The view scrolls only when the hit is not wholly inside the viewport.
  if (!window.contains(onScreen.toAlignedRect())) {
    QRect pageRect = view_->PageRect(currentPage_);
    double scale = view_->PixelsPerPoint();
    // The hit a little below the window's top, in the middle across.
    view_->GoToPage(currentPage_, std::max(0.0, (onScreen.top() - pageRect.top()) / scale - 60 / scale));
    // Mapped again after GoToPage, so the horizontal check uses the new scroll position.
    QPointF p = view_->PageToViewport(currentPage_, match.front().center());
    // Scrolls across only when the hit's first box has its centre outside the viewport, moving
    // that centre to the middle.
    if (p.x() < 0 || p.x() > window.width()) view_->ScrollBy(QPoint(int(p.x()) - window.width() / 2, 0));
  }
  view_->viewport()->update();
}

QString SearchWindow::CounterText() const { return counter_->text(); }

void SearchWindow::UpdateCounter() {
  if (search_.Needle().isEmpty() || !document_) {
    counter_->clear();
    return;
  }
  int total = search_.HitCount();
  if (total == 0) {
    // No hits yet: the text tells a running search from a finished one.
    counter_->setText(search_.Running() ? language_.Text("SearchRunning") : language_.Text("SearchNone"));
    return;
  }
  // Stays 0 with no current hit; otherwise hits on earlier pages plus the index: 3 and 2 hits on
  // pages 0 and 1, then index 1 on page 2, gives 7.
  int ordinal = 0;
  if (currentPage_ >= 0) {
    for (int p = 0; p < currentPage_; ++p) ordinal += static_cast<int>(search_.Hits()[p].size());
    ordinal += currentIndex_ + 1;
  }
  QString text = language_.Text("SearchCount").arg(ordinal).arg(total);
  if (search_.Running()) text += QStringLiteral(" …");
  counter_->setText(text);
}

void SearchWindow::PaintHits(PageView& view, QPainter& painter) {
  // Nothing is drawn when the view shows a different document from the one searched.
  if (!isVisible() || search_.HitCount() == 0 || view.Document() != document_.get()) return;
  const auto& hits = search_.Hits();
  int first = 0, last = -1;
  QRect window = view.viewport()->rect();
  // Starts two pages before the current one and stops at the first page below the viewport; if no
  // page is visible, last stays −1 and nothing is drawn.
  for (int page = std::max(0, view.CurrentPage() - 2); page < static_cast<int>(hits.size()); ++page) {
    QRect r = view.PageRect(page);
    if (r.top() > window.bottom()) break;
    if (r.bottom() < window.top()) continue;
    if (last < 0) first = page;
    last = page;
  }
  painter.save();
  painter.setPen(Qt::NoPen);
  for (int page = first; page <= last; ++page) {
    for (int i = 0; i < static_cast<int>(hits[page].size()); ++i) {
      bool current = page == currentPage_ && i == currentIndex_;
      // The current hit gets the stronger orange, the rest a lighter yellow.
      painter.setBrush(current ? QColor(255, 120, 0, 130) : QColor(255, 220, 0, 110));
      for (const QRectF& box : hits[page][i]) {
        QPolygonF quad;
        // The corners go around the box in order, so the mapped quad is a simple polygon.
        for (QPointF corner : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()})
          quad << view.PageToViewport(page, corner);
        painter.drawPolygon(quad);
      }
    }
  }
  painter.restore();
}

bool SearchWindow::HandleKey(QKeyEvent* event) {
  bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Shift reverses the direction.
    case Qt::Key_F3: Step(shift ? -1 : +1); return true;
    case Qt::Key_Escape: hide(); return true;
    default: return false;
  }
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in the field are intercepted; other events go on as usual.
  if (watched == field_ && event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

void SearchWindow::keyPressEvent(QKeyEvent* event) {
  // Keys pressed while another child of the window has the focus.
  if (!HandleKey(event)) QWidget::keyPressEvent(event);
}

void SearchWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Together with PaintHits returning for a hidden window, the repaint clears the highlights;
  // ShowAndActivate starts the search again.
  search_.Stop();
  if (view_) view_->viewport()->update();
}

}  // namespace viewer
