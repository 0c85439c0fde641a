/*
 * Provides three viewing tools over a page view: a round magnifying glass drawn at the pointer, a
 * loupe window showing the area around the pointer magnified, and a zoom tool that zooms about a
 * click or to a dragged rectangle. The glass and the loupe both go through RenderMagnified, which
 * renders only the small area around the pointer, at the view's scale times the tool's factor.
 * Clicks step a tool's settings and pointer moves render again.
 */
#include "magnifier.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <functional>

#include "page_view.h"

namespace viewer {
namespace {

// A drag no longer than this in width or height counts as a click for the zoom tool.
constexpr int kClickDistance = 3;

// Calls back on each Leave event of the watched widget and lets the event go on to it.
class LeaveWatch : public QObject {
 public:
  explicit LeaveWatch(std::function<void()> left) : left_(std::move(left)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Leave) left_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> left_;
};
constexpr double kLoupeFactors[] = {2, 4};
const QSize kLoupeSize(360, 240);

}  // namespace

QImage RenderMagnified(PageView& view, QPoint at, QSize size, double factor) {
  PdfDocument* document = view.Document();
  int page = document ? view.PageAt(at) : -1;
  if (page < 0) return {};
  double dpr = view.viewport()->devicePixelRatioF();
  // The point in pixels of the whole (rotated) page image at the glass's zoom.
  QPointF inPage = QPointF(at - view.PageRect(page).topLeft()) * factor * dpr;
  QSize pixels = (QSizeF(size) * dpr).toSize();
  QRect area(QPoint(int(inPage.x()) - pixels.width() / 2, int(inPage.y()) - pixels.height() / 2), pixels);
  QImage image = document->Render(MupdfContext::Instance().Base(), page,
                                  static_cast<float>(view.PixelsPerPoint() * factor * dpr), view.Rotation(), area,
                                  nullptr);
  // The ratio set on the image makes it draw at its logical size on high-density screens.
  image.setDevicePixelRatio(dpr);
  return image;
}

// --- magnifier -------------------------------------------------------------

QRect MagnifierTool::GlassRect() const {
  int d = Diameter();
  return QRect(at_.x() - d / 2, at_.y() - d / 2, d, d);
}

void MagnifierTool::Follow(PageView& view, QPoint at) {
  // The watch is made once, on the first move, and is owned by the tool; when the pointer leaves
  // the viewport it clears the glass and repaints where it was.
  if (!leaveWatch_) {
    QWidget* viewport = view.viewport();
    leaveWatch_ = std::make_unique<LeaveWatch>([this, viewport] {
      viewport->update(GlassRect().adjusted(-3, -3, 3, 3));
      glass_ = QImage();
    });
    viewport->installEventFilter(leaveWatch_.get());
  }
  QRect before = GlassRect();
  at_ = at;
  glass_ = RenderMagnified(view, at, QSize(Diameter(), Diameter()), Factor());
  // Both the old and the new place are repainted, with 3 pixels around them for the border pen.
  view.viewport()->update(before.adjusted(-3, -3, 3, 3));
  view.viewport()->update(GlassRect().adjusted(-3, -3, 3, 3));
}

void MagnifierTool::MousePress(PageView& view, QMouseEvent* event) {
  // Right clicks change the size of the glass, left clicks its magnification.
  if (event->button() == Qt::RightButton) size_ = (size_ + 1) % int(std::size(kSizes));
  else if (event->button() == Qt::LeftButton) factor_ = (factor_ + 1) % int(std::size(kFactors));
  else return;
  view.viewport()->update(GlassRect().adjusted(-3, -3, 3, 3));
  Follow(view, event->position().toPoint());
}

void MagnifierTool::MouseMove(PageView& view, QMouseEvent* event) { Follow(view, event->position().toPoint()); }

void MagnifierTool::Paint(PageView&, QPainter& painter) {
  if (glass_.isNull()) return;
  QRect glass = GlassRect();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath round;
  round.addEllipse(QRectF(glass));
  painter.setClipPath(round);
  // White fills any part of the glass that the image leaves bare.
  painter.fillRect(glass, Qt::white);
  painter.drawImage(glass.topLeft(), glass_);
  // The border and the factor label are drawn over the edge of the round clip, not inside it.
  painter.setClipping(false);
  painter.setPen(QPen(QColor(60, 60, 60), 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(glass).adjusted(1, 1, -1, -1));
  painter.setPen(QColor(60, 60, 60));
  painter.drawText(QRectF(glass.left(), glass.bottom() - 22, glass.width(), 16), Qt::AlignCenter,
                   QStringLiteral("%1×").arg(Factor()));
  painter.restore();
}

// --- loupe ----------------------------------------------------------------

LoupeTool::~LoupeTool() { Retired(); }

void LoupeTool::Retired() {
  if (!window_) return;
  window_->hide();
  // The window is hidden at once and deleted later by the event loop; clearing window_ makes the
  // next Follow build a new one.
  window_->deleteLater();
  window_ = nullptr;
}

QWidget* LoupeTool::Window() const { return window_.data(); }

void LoupeTool::DocumentChanged() {
  // The old document's image is cleared; the next move renders a new one.
  if (window_) window_->clear();
}

void LoupeTool::Follow(PageView& view, QPoint at) {
  if (!window_) {
    // The pointer's moves pass through the window to the pages under it.
    window_ = new QLabel(view.window(), Qt::Tool | Qt::WindowTransparentForInput);
    window_->setObjectName(QStringLiteral("MorvaneCoreLoupe"));
    window_->setWindowTitle(QStringLiteral("Loupe"));
    window_->setFixedSize(kLoupeSize);
    window_->setAlignment(Qt::AlignCenter);
    window_->setStyleSheet(QStringLiteral("background: white"));
    window_->move(view.mapToGlobal(QPoint(std::max(0, view.width() - kLoupeSize.width() - 24), 40)));
    window_->show();
  }
  // The pointer coming under the window: it steps to the corner of the
  // view farthest from the pointer, so that no part of the pages is hidden.
  const QPoint pointer = view.viewport()->mapToGlobal(at);
  constexpr int kAside = 16;
  // The window moves only when the pointer comes within 16 pixels of it, to whichever of the four
  // corners has its centre farthest from the pointer, compared by squared distance in 64 bits.
  if (window_->geometry().adjusted(-kAside, -kAside, kAside, kAside).contains(pointer)) {
    const int right = std::max(0, view.width() - kLoupeSize.width() - 24);
    const int bottom = std::max(40, view.height() - kLoupeSize.height() - 24);
    QPoint best = window_->pos();
    qint64 farthest = -1;
    for (QPoint corner : {QPoint(24, 40), QPoint(right, 40), QPoint(24, bottom), QPoint(right, bottom)}) {
      QPoint place = view.mapToGlobal(corner);
      QPoint d = QRect(place, kLoupeSize).center() - pointer;
      qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
      if (distance > farthest) farthest = distance, best = place;
    }
    window_->move(best);
  }
  QImage image = RenderMagnified(view, at, kLoupeSize, kLoupeFactors[factor_]);
  // Off the pages nothing renders, and the window keeps its last image.
  if (image.isNull()) return;
  // Cross hairs mark the point under the pointer.
  QPainter painter(&image);
  painter.setPen(QColor(217, 26, 26, 160));
  QPointF c(kLoupeSize.width() / 2.0, kLoupeSize.height() / 2.0);
  painter.drawLine(c - QPointF(12, 0), c + QPointF(12, 0));
  painter.drawLine(c - QPointF(0, 12), c + QPointF(0, 12));
  painter.end();
  window_->setPixmap(QPixmap::fromImage(image));
  window_->setWindowTitle(QStringLiteral("Loupe %1×").arg(kLoupeFactors[factor_]));
}

void LoupeTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Left clicks switch between 2× and 4×.
  factor_ = (factor_ + 1) % int(std::size(kLoupeFactors));
  Follow(view, event->position().toPoint());
}

void LoupeTool::MouseMove(PageView& view, QMouseEvent* event) { Follow(view, event->position().toPoint()); }

// --- zoom ------------------------------------------------------------------

void ZoomTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  dragging_ = true;
  start_ = end_ = event->position().toPoint();
}

void ZoomTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (!dragging_) return;
  end_ = event->position().toPoint();
  view.viewport()->update();
}

void ZoomTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  end_ = event->position().toPoint();
  view.viewport()->update();
  QRect chosen = QRect(start_, end_).normalized();
  // A drag of 3 pixels or less in either direction counts as a click.
  bool click = chosen.width() <= kClickDistance || chosen.height() <= kClickDistance;
  QPoint center = click ? start_ : chosen.center();
  QPointF point;
  // The page point under the centre is taken before the zoom so that it can be placed again after
  // it.
  int page = view.PageAt(center, &point);
  QSize window = view.viewport()->size();
  // A click zooms about its point. Zooming in, a rectangle comes to fill the
  // window; zooming out, what the window shows comes to fit the rectangle.
  double fill = std::min(double(window.width()) / chosen.width(), double(window.height()) / chosen.height());
  double factor = click ? (in_ ? 1.25 : 0.8) : (in_ ? fill : 1 / fill);
  view.ZoomBy(factor, center);
  // Off the pages there is no point to place, so the zoom stays as ZoomBy left it.
  if (page < 0) return;
  // Pages narrower than the window stay centred, which the zoom does not
  // scale: put the page point exactly where it belongs.
  QPoint wanted = click ? center : view.viewport()->rect().center();
  view.ScrollBy((view.PageToViewport(page, point) - QPointF(wanted)).toPoint());
}

void ZoomTool::Paint(PageView&, QPainter& painter) {
  if (!dragging_) return;
  painter.save();
  painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
  painter.setBrush(QColor(0, 120, 215, 30));
  painter.drawRect(QRect(start_, end_).normalized());
  painter.restore();
}

}  // namespace viewer
