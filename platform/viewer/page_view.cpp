/*
 * Lays all pages out in one column and paints the visible part from the renderer's tiles. Relayout
 * turns zoom mode, rotation and page sizes into page rectangles in document pixels and scroll
 * ranges. paintEvent walks the rectangles under the window, draws cached tiles and hands jobs for
 * the missing ones to the renderer, whose TileReady brings the next paint. Scrolling, GoToPage and
 * relayouts all feed CheckCurrentPage, which reports each change of the current page once. Mouse
 * input goes to the current tool; double clicks and keys reach the view's own handling only when
 * the tool leaves them.
 */
#include "page_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "pdf_document.h"

namespace viewer {
namespace {

// Actual size: one point is 1/72 inch on a 96 dpi screen.
constexpr double kPixelsPerPointAt100 = 96.0 / 72.0;
constexpr int kMargin = 8;

// Integer tile keys: 1.3333 gives 13333, so scales that round alike share tiles.
int ScaleKey(double scale) { return static_cast<int>(std::lround(scale * 10000)); }

// Ids start at 1, and 0 stands for no document; each call returns a new one, so a new document
// never matches the former one's tile keys.
uint64_t NextDocumentId() {
  static uint64_t next = 0;
  return ++next;
}

}  // namespace

// The renderer is a Qt child of the view; a finished tile only schedules a repaint, which finds it
// in the cache.
PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent), renderer_(new TileRenderer(this)) {
  setObjectName(QStringLiteral("MorvaneCorePageView"));
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  tool_ = std::make_unique<HandTool>();
  viewport()->setCursor(Qt::OpenHandCursor);
  connect(renderer_, &TileRenderer::TileReady, viewport(), qOverload<>(&QWidget::update));
  connect(renderer_, &TileRenderer::RenderFailed, this, &PageView::RenderFailed);
  scrollAnimation_.setDuration(160);
  scrollAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
}

// Detaches the renderer here, since the renderer, as a Qt child, is deleted only later by the
// QObject destructor.
PageView::~PageView() { renderer_->SetDocument(nullptr, 0); }

void PageView::SetDocument(std::shared_ptr<PdfDocument> document) {
  // Stopped first: a running glide would keep setting the scroll bar against the new layout.
  scrollAnimation_.stop();
  document_ = std::move(document);
  documentId_ = document_ ? NextDocumentId() : 0;
  tool_->DocumentChanged();
  // The document's display lists count against the view's budget too.
  if (document_) document_->SetCacheBudget(renderer_->Budget(), documentId_);
  renderer_->SetDocument(document_, documentId_);
  renderer_->ClearCache();
  requestedPage_ = -1;
  // Reset so that CheckCurrentPage below reports page 0 of the new document even if page 0 was
  // reported last.
  lastReportedPage_ = -1;
  Relayout(false);
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  CheckCurrentPage();
  viewport()->update();
}

QSizeF PageView::RotatedPageSize(int page) const {
  QSizeF size = document_ ? document_->PageSize(page) : QSizeF();
  // An odd number of quarter turns swaps the sides: 612 by 792 turned once is 792 by 612.
  return (rotation_ & 1) ? size.transposed() : size;
}

double PageView::Scale() const { return scale_; }

// Actual size is 1.3333 pixels per point, so a scale of 2.0 is 150 percent.
double PageView::EffectivePercent() const { return scale_ / kPixelsPerPointAt100 * 100.0; }

void PageView::SetZoom(ZoomMode mode, double percent) {
  mode_ = mode;
  percent_ = std::clamp(percent, kMinPercent, kMaxPercent);
  Relayout(true);
  // Pages wider than the window show their middle.
  horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
  emit ZoomChanged();
}

void PageView::ZoomBy(double factor, QPoint anchor) {
  if (!document_) return;
  // The document pixel under the anchor, scaled by the ratio of scales after the relayout: scroll
  // 900 and anchor 100 give 1000, doubled to 2000, so the bar goes to 1900.
  QPointF before(horizontalScrollBar()->value() + anchor.x(), verticalScrollBar()->value() + anchor.y());
  double oldScale = scale_;
  mode_ = ZoomMode::Percent;
  // A fit mode becomes a percentage, starting from the zoom it showed.
  percent_ = std::clamp(EffectivePercent() * factor, kMinPercent, kMaxPercent);
  Relayout(false);
  double ratio = scale_ / oldScale;
  horizontalScrollBar()->setValue(static_cast<int>(before.x() * ratio) - anchor.x());
  verticalScrollBar()->setValue(static_cast<int>(before.y() * ratio) - anchor.y());
  requestedPage_ = -1;
  CheckCurrentPage();
  emit ZoomChanged();
}

void PageView::SetRotation(int quarterTurns) {
  // Normalizes any count to 0..3: 5 becomes 1 and -1 becomes 3.
  quarterTurns &= 3;
  if (quarterTurns == rotation_) return;
  rotation_ = quarterTurns;
  Relayout(true);
  emit RotationChanged(rotation_);
}

void PageView::Relayout(bool keepPosition) {
  int page = CurrentPage();
  double offsetInPage = 0;
  // The place is kept as a fraction of the current page's height: top 1000, height 800 and scroll
  // 1200 give 0.25, restored below in the new layout.
  if (keepPosition && page >= 0 && page < static_cast<int>(layout_.size()) && layout_[page].height() > 0)
    offsetInPage = double(verticalScrollBar()->value() - layout_[page].top()) / layout_[page].height();

  layout_.clear();
  documentSize_ = QSize(0, 0);
  // The current page, or page 0 when none is current, sets the scale of the fit modes; without a
  // document a 612 by 792 point page is used.
  QSizeF ref = document_ ? RotatedPageSize(std::clamp(page, 0, document_->PageCount() - 1)) : QSizeF(612, 792);
  double availW = std::max(1, viewport()->width() - 2 * kMargin);
  double availH = std::max(1, viewport()->height() - 2 * kMargin);
  switch (mode_) {
    case ZoomMode::ActualSize: scale_ = kPixelsPerPointAt100; break;
    // A window 816 wide leaves 800 pixels, so a 612-point page gets about 1.307 pixels per point.
    case ZoomMode::FitWidth: scale_ = availW / std::max(1.0, ref.width()); break;
    case ZoomMode::FitPage:
      scale_ = std::min(availW / std::max(1.0, ref.width()), availH / std::max(1.0, ref.height()));
      break;
    case ZoomMode::Percent: scale_ = percent_ / 100.0 * kPixelsPerPointAt100; break;
  }
  // Every mode is held to 3 to 6400 percent of actual size, about 0.04 to 85.3 pixels per point.
  double minScale = kMinPercent / 100 * kPixelsPerPointAt100, maxScale = kMaxPercent / 100 * kPixelsPerPointAt100;
  scale_ = std::clamp(scale_, minScale, maxScale);
  if (document_) {
    int count = document_->PageCount();
    int width = 0, y = kMargin;
    layout_.reserve(count);
    // Pages stack from kMargin down with kGap between them, each at least one pixel either way.
    for (int i = 0; i < count; ++i) {
      QSizeF s = RotatedPageSize(i) * scale_;
      QRect r(0, y, std::max(1, int(std::lround(s.width()))), std::max(1, int(std::lround(s.height()))));
      layout_.push_back(r);
      width = std::max(width, r.width());
      y += r.height() + kGap;
    }
    // Subtracting kGap drops the gap after the last page: two pages 100 high end at y 224, giving
    // a height of 224.
    documentSize_ = QSize(width + 2 * kMargin, y - kGap + kMargin);
    int contentWidth = std::max(documentSize_.width(), viewport()->width());
    for (QRect& r : layout_) r.moveLeft((contentWidth - r.width()) / 2);
  }
  UpdateScrollBars();
  if (keepPosition && page >= 0 && page < static_cast<int>(layout_.size())) {
    // The flag keeps scrollContentsBy from clearing requestedPage_ for this scroll.
    scrollingToPage_ = true;
    verticalScrollBar()->setValue(layout_[page].top() + int(offsetInPage * layout_[page].height()));
    scrollingToPage_ = false;
  }
  viewport()->update();
}

void PageView::UpdateScrollBars() {
  QSize vp = viewport()->size();
  // The ranges end where the document's far edge meets the window's; a document smaller than the
  // window gets range 0.
  horizontalScrollBar()->setRange(0, std::max(0, documentSize_.width() - vp.width()));
  horizontalScrollBar()->setPageStep(vp.width());
  horizontalScrollBar()->setSingleStep(40);
  verticalScrollBar()->setRange(0, std::max(0, documentSize_.height() - vp.height()));
  verticalScrollBar()->setPageStep(vp.height());
  verticalScrollBar()->setSingleStep(40);
}

int PageView::CurrentPage() const {
  if (!document_ || layout_.empty()) return -1;
  // A page chosen by GoToPage wins until the user scrolls, since the last pages may never reach
  // the window's upper third.
  if (requestedPage_ >= 0) return requestedPage_;
  // The last page whose top is above the upper third of the window.
  int line = verticalScrollBar()->value() + viewport()->height() / 3;
  // upper_bound finds the first page whose top is below the line, and the page before it is
  // current: with tops 8 and 816, scroll 600 and a window 900 high, the line is 900 and page 1 is
  // current.
  auto it = std::upper_bound(layout_.begin(), layout_.end(), line,
                             [](int y, const QRect& r) { return y < r.top(); });
  int page = static_cast<int>(it - layout_.begin()) - 1;
  // A line above the first page's top gives -1, clamped to page 0.
  return std::clamp(page, 0, static_cast<int>(layout_.size()) - 1);
}

void PageView::GoToPage(int page, double topInPage) {
  if (!document_ || layout_.empty()) return;
  page = std::clamp(page, 0, static_cast<int>(layout_.size()) - 1);
  scrollAnimation_.stop();
  scrollingToPage_ = true;
  // Half a gap above the page stays visible; topInPage is in page points, hence the scale.
  verticalScrollBar()->setValue(layout_[page].top() - kGap / 2 + int(topInPage * scale_));
  scrollingToPage_ = false;
  // Set after scrolling, so the chosen page is reported even when the scroll bar's maximum stops
  // it short.
  requestedPage_ = page;
  CheckCurrentPage();
}

void PageView::CheckCurrentPage() {
  int page = CurrentPage();
  if (page != lastReportedPage_) {
    lastReportedPage_ = page;
    if (page >= 0) emit CurrentPageChanged(page);
  }
}

void PageView::ScrollBy(QPoint delta) {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
  verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
}

QRect PageView::PageRect(int page) const {
  if (page < 0 || page >= static_cast<int>(layout_.size())) return {};
  return layout_[page].translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

int PageView::PageAt(QPoint p, QPointF* pointInPage) const {
  QPoint doc = p + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  for (size_t i = 0; i < layout_.size(); ++i) {
    const QRect& r = layout_[i];
    if (!r.contains(doc)) continue;
    if (pointInPage) {
      // Undo the view's rotation: back to the page as MuPDF lays it out.
      double x = (doc.x() - r.left()) / scale_, y = (doc.y() - r.top()) / scale_;
      double w = r.width() / scale_, h = r.height() / scale_;
      switch (rotation_) {
        // w and h are the turned page's size in points; with one quarter turn of a 612 by 792
        // page, the turned top-right corner (792, 0) maps back to the unrotated (0, 0).
        case 1: *pointInPage = QPointF(y, w - x); break;
        case 2: *pointInPage = QPointF(w - x, h - y); break;
        case 3: *pointInPage = QPointF(h - y, x); break;
        default: *pointInPage = QPointF(x, y); break;
      }
    }
    return static_cast<int>(i);
  }
  return -1;
}

QPointF PageView::PageToViewport(int page, QPointF p) const {
  QRect r = PageRect(page);
  if (r.isNull()) return {};
  double w = r.width() / scale_, h = r.height() / scale_;
  QPointF q;
  switch (rotation_) {
    // Inverse of PageAt's mapping: with one quarter turn, point (0, 0) lands at x 792 of the
    // turned page.
    case 1: q = QPointF(w - p.y(), p.x()); break;
    case 2: q = QPointF(w - p.x(), h - p.y()); break;
    case 3: q = QPointF(p.y(), h - p.x()); break;
    default: q = p; break;
  }
  return QPointF(r.topLeft()) + q * scale_;
}

void PageView::SetTool(std::unique_ptr<ViewerTool> tool) {
  // Retired is called before the move; a null tool means the hand tool.
  tool_->Retired();
  retiredTool_ = std::move(tool_);
  tool_ = tool ? std::move(tool) : std::make_unique<HandTool>();
  viewport()->setCursor(tool_->Cursor());
  viewport()->update();
}

// repaint paints at once, so the missing tiles are requested before this returns.
void PageView::Refresh() { viewport()->repaint(); }

void PageView::PageContentChanged(int page) {
  // Stale tiles are still drawn but made again; the tool hears of the change too.
  renderer_->MarkStale(documentId_, page);
  tool_->AnnotationsChanged();
  viewport()->update();
}

void PageView::DrawPage(QPainter& painter, int page, const QRect& target, std::vector<TileRenderer::Job>& wanted) {
  painter.fillRect(target, Qt::white);
  QRect visible = target.intersected(viewport()->rect());
  // Tiles are in device pixels, so pages stay sharp on high-density screens.
  double dpr = viewport()->devicePixelRatioF();
  double deviceScale = scale_ * dpr;
  int key = ScaleKey(deviceScale);
  QRect pageImage(QPoint(0, 0), (QSizeF(target.size()) * dpr).toSize());
  QRectF onScreen = QRectF(visible.translated(-target.topLeft()));
  // The visible part of the page in device pixels, limited to the page image, picks the tile
  // columns and rows; right() and bottom() are inclusive, so with 256-pixel tiles device rows 300
  // to 700 need rows 1 and 2.
  QRect inPage = QRectF(onScreen.topLeft() * dpr, onScreen.size() * dpr).toAlignedRect().intersected(pageImage);
  QSize tileSize = TileRenderer::TileSize(pageImage.size());
  int t = tileSize.height(), tw = tileSize.width();
  int c0 = inPage.left() / tw, c1 = inPage.right() / tw, r0 = inPage.top() / t, r1 = inPage.bottom() / t;
  auto toScreen = [&](const QRectF& devicePart) {
    return QRectF(QPointF(target.topLeft()) + devicePart.topLeft() / dpr, devicePart.size() / dpr);
  };
  bool fallbackDrawn = false;
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      TileKey k{documentId_, page, key, rotation_, col, row};
      QRect area = QRect(col * tw, row * t, tw, t).intersected(pageImage);
      bool stale = false;
      QImage tile = renderer_->Find(k, &stale);
      if (!tile.isNull()) {
        // A changed page keeps its old tile until the new one comes.
        painter.drawImage(toScreen(QRectF(area.topLeft(), tile.size())), tile);
        if (!stale) {
          ++painted_;
          continue;
        }
        ++missing_;
        wanted.push_back({k, static_cast<float>(deviceScale), area});
        continue;
      }
      ++missing_;
      wanted.push_back({k, static_cast<float>(deviceScale), area});
      if (!fallbackDrawn) {
        // Until the sharp tiles come, stretch what there is at another zoom.
        fallbackDrawn = true;
        painter.save();
        painter.setClipRect(visible);
        renderer_->ForEachTileOfPage(documentId_, page, rotation_,
                                     [&](const TileKey& other, const QImage& image, const QRect& area) {
                                       // Tiles at this zoom are skipped; the rest are scaled by
                                       // the ratio of keys, so at key 20000 a tile of key 10000 at
                                       // (256, 0) is drawn at (512, 0), twice as large.
                                       if (other.scale == key || other.scale <= 0) return;
                                       double ratio = double(key) / other.scale;
                                       painter.drawImage(toScreen(QRectF(area.x() * ratio, area.y() * ratio,
                                                                         image.width() * ratio, image.height() * ratio)),
                                                         image);
                                     });
        painter.restore();
      }
    }
  }
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), background_);
  missing_ = 0;
  painted_ = 0;
  std::vector<TileRenderer::Job> wanted;
  if (document_) {
    int top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    // first is the first page whose bottom lies below the window's top, the first not wholly
    // scrolled past.
    auto first = std::upper_bound(layout_.begin(), layout_.end(), top,
                                  [](int y, const QRect& r) { return y < r.bottom(); });
    auto after = first;
    if (first != layout_.end()) {
      // What is farthest from these pages leaves the caches first.
      auto last = std::lower_bound(first, layout_.end(), bottom, [](const QRect& r, int y) { return r.top() < y; });
      // last is the first page starting at or below the window's bottom, so the budget gets the
      // visible pages first to last - 1.
      renderer_->Budget()->SetView(documentId_, int(first - layout_.begin()), int(last - layout_.begin()) - 1);
    }
    for (; after != layout_.end() && after->top() < bottom; ++after) {
      int page = static_cast<int>(after - layout_.begin());
      DrawPage(painter, page, PageRect(page), wanted);
    }
    // Once the window is complete, the top of the next page comes, for
    // scrolling on.
    if (after != layout_.end() && wanted.empty()) {
      double dpr = viewport()->devicePixelRatioF();
      int page = static_cast<int>(after - layout_.begin());
      QRect pageImage(QPoint(0, 0), (QSizeF(after->size()) * dpr).toSize());
      QSize tileSize = TileRenderer::TileSize(pageImage.size());
      int t = tileSize.height(), tw = tileSize.width();
      // Only the next page's first row of tiles, and only those not cached.
      for (int col = 0; col * tw < pageImage.width(); ++col) {
        TileKey k{documentId_, page, ScaleKey(scale_ * dpr), rotation_, col, 0};
        if (renderer_->Find(k).isNull())
          wanted.push_back({k, static_cast<float>(scale_ * dpr), QRect(col * tw, 0, tw, t).intersected(pageImage)});
      }
    }
  }
  // Overlays and then the tool are painted over the pages, so the tool's drawing is on top.
  for (auto& overlay : overlays_) overlay(*this, painter);
  tool_->Paint(*this, painter);
  renderer_->Request(std::move(wanted));
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  double before = scale_;
  // Fit modes get a new scale from the new size; ZoomChanged is emitted only when it changed.
  Relayout(true);
  if (scale_ != before && mode_ != ZoomMode::Percent && mode_ != ZoomMode::ActualSize) emit ZoomChanged();
}

void PageView::scrollContentsBy(int, int) {
  // Any scroll not made by GoToPage or Relayout lets the current page follow the scroll position
  // again.
  if (!scrollingToPage_) requestedPage_ = -1;
  CheckCurrentPage();
  // Nothing is shifted: paintEvent draws from the scroll values, so the whole viewport is
  // repainted.
  viewport()->update();
}

void PageView::wheelEvent(QWheelEvent* event) {
  if (!document_) return;
  int steps = event->angleDelta().y();
  if (event->modifiers() & Qt::ControlModifier) {
    // One notch of 120 zooms by 1.1 and two at once by 1.21, around the pointer; the event is
    // accepted so it goes no further.
    if (wheelZoom_ && steps != 0) ZoomBy(std::pow(1.1, steps / 120.0), event->position().toPoint());
    event->accept();
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier || event->angleDelta().x() != 0) {
    // A plain wheel with Shift scrolls sideways by its vertical turn.
    int dx = event->angleDelta().x() ? event->angleDelta().x() : steps;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - dx);
    return;
  }
  // One notch (120) is three single steps of 40, so 120 pixels; turning away gives a negative
  // distance, upwards.
  int distance = -steps * 3 * verticalScrollBar()->singleStep() / 120;
  if (!smooth_ || !event->pixelDelta().isNull()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + (event->pixelDelta().isNull() ? distance : -event->pixelDelta().y()));
    return;
  }
  // Smooth scrolling: glide to the target, adding up quick wheel turns.
  int from = verticalScrollBar()->value();
  // A glide in progress adds on to its end: running to 1000, one more notch down aims at 1120.
  int target = scrollAnimation_.state() == QAbstractAnimation::Running ? scrollAnimation_.endValue().toInt() : from;
  target = std::clamp(target + distance, verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
  scrollAnimation_.stop();
  scrollAnimation_.setStartValue(from);
  scrollAnimation_.setEndValue(target);
  scrollAnimation_.start();
}

void PageView::mousePressEvent(QMouseEvent* event) { tool_->MousePress(*this, event); }
void PageView::mouseMoveEvent(QMouseEvent* event) { tool_->MouseMove(*this, event); }

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  tool_->MouseRelease(*this, event);
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click the tool used (ending a shape, editing a text) is no
  // double click for the program.
  if (tool_->MouseDoubleClick(*this, event)) return;
  QPointF point;
  // Off any page, page is -1 and point stays (0, 0).
  int page = PageAt(event->position().toPoint(), &point);
  emit DoubleClicked(page, point);
}

void PageView::contextMenuEvent(QContextMenuEvent* event) {
  if (tool_->TakesRightClick()) return;
  emit ContextMenuWanted(event->globalPos());
}

void PageView::keyPressEvent(QKeyEvent* event) {
  if (tool_->KeyPress(*this, event)) return;
  if (event->modifiers() & Qt::ControlModifier && (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y)) {
    // Ctrl+Z is undo; Ctrl+Y and Ctrl+Shift+Z are redo.
    emit UndoWanted(event->key() == Qt::Key_Y || (event->modifiers() & Qt::ShiftModifier));
    return;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    QPoint center = viewport()->rect().center();
    switch (event->key()) {
      case Qt::Key_Plus:
      // Ctrl+= works too, for keyboards where + needs Shift; 1.25 and 0.8 undo each other, so in
      // then out returns to the same zoom unless a limit clamped it.
      case Qt::Key_Equal: ZoomBy(1.25, center); return;
      case Qt::Key_Minus: ZoomBy(0.8, center); return;
      case Qt::Key_0: SetZoom(ZoomMode::ActualSize); return;
      default: break;
    }
  }
  switch (event->key()) {
    case Qt::Key_Home: GoToPage(0); return;
    case Qt::Key_End: GoToPage(static_cast<int>(layout_.size()) - 1); return;
    default: QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace viewer
