/*
 * Draws one shape kind per tool and turns it into an Add change for the document. Pencil collects
 * points while dragging, and the line and box kinds use the press and current positions. Polyline
 * and Polygon stay open after the first drag: PressOpen adds a vertex per click, and a double
 * click or Enter calls FinishPolyline, which submits the points. points_ and polylineOpen_ carry
 * this state between calls, and Reset drops it.
 */
#include "shape_tools.h"

#include <QKeyEvent>
#include <QPainter>

#include "page_view.h"
#include "tool_host.h"

namespace viewer {
namespace {

using annot::kClickDistance;
using annot::kMaxPoints;
using annot::Normalized;

}  // namespace

ShapeTool::ShapeTool(ToolHost& host, QString name, Kind kind)
    : AnnotationTool(host, std::move(name), annot::NewStyle(QColor(255, 0, 0))), kind_(kind) {}

void ShapeTool::Reset() {
  points_.clear();
  polylineOpen_ = false;
}

// Returning true lets an open polyline take the press instead of starting a new drag.
bool ShapeTool::PressOpen(PageView& view, int page, QPointF point) {
  if (!polylineOpen_) return false;
  // Each click adds a vertex on the page the line began on.
  if (page == page_ && static_cast<int>(points_.size()) < kMaxPoints) points_.push_back(point);
  end_ = point;
  view.viewport()->update();
  return true;
}

AnnotationTool::Drag ShapeTool::BeginDraw(PageView&, int, QPointF point) {
  points_.assign(1, point);
  // The first drag only opens the line; its press point becomes the first vertex.
  if (kind_ == Kind::Polyline || kind_ == Kind::Polygon) polylineOpen_ = true;
  return Drag::Draw;
}

void ShapeTool::DrawTo(PageView&, QPointF point) {
  // Only Pencil records the positions between press and release.
  if (drag_ == Drag::Draw && kind_ == Kind::Pencil && static_cast<int>(points_.size()) < kMaxPoints)
    points_.push_back(point);
}

QRectF ShapeTool::DraggedRect() const {
  QRectF r = Normalized(start_, end_);
  if (kind_ == Kind::Square || kind_ == Kind::Circle) {
    // Equal sides, growing from the press towards the mouse.
    double side = std::max(r.width(), r.height());
    // Start (10,10) and end (4,30) give a 6 × 20 box, side 20, size (−20, 20), so x runs from −10
    // to 10 and y from 10 to 30.
    r = QRectF(start_, QSizeF(end_.x() >= start_.x() ? side : -side, end_.y() >= start_.y() ? side : -side)).normalized();
  }
  return r;
}

QRectF ShapeTool::DrawBounds() const {
  QRectF r;
  auto add = [&r](const QRectF& x) { r = r.isNull() ? x : r.united(x); };
  // The rubber band from the last vertex to the mouse.
  if (polylineOpen_ && !points_.empty()) add(Normalized(points_.back(), end_));
  if (drag_ != Drag::Draw) return r;
  if (kind_ == Kind::Pencil) {
    size_t n = points_.size();
    // Only the newest pencil segment needs repainting; a single point gets a tiny size, because a
    // null rectangle would be ignored.
    if (n >= 2) add(Normalized(points_[n - 2], points_[n - 1]));
    else if (n == 1) add(QRectF(points_[0], QSizeF(0.1, 0.1)));
  } else {
    add(DraggedRect());
  }
  return r;
}

void ShapeTool::PaintDrawing(PageView&, QPainter& painter, const QPen& pen, double) const {
  if (drag_ == Drag::Draw) {
    switch (kind_) {
      case Kind::Pencil: painter.drawPolyline(QPolygonF(QList<QPointF>(points_.begin(), points_.end()))); break;
      case Kind::Line:
      case Kind::Arrow: painter.drawLine(start_, end_); break;
      case Kind::Square:
      case Kind::Rectangle:
      case Kind::Cloudy: painter.drawRect(DraggedRect()); break;
      case Kind::Ellipse:
      case Kind::Circle: painter.drawEllipse(DraggedRect()); break;
      default: break;
    }
  }
  if (polylineOpen_ && !points_.empty()) {
    // Set explicitly so the open line uses the tool's pen even after the drag preview above.
    painter.setPen(pen);
    QPolygonF line(QList<QPointF>(points_.begin(), points_.end()));
    // end_ is appended so the last segment follows the mouse.
    line << end_;
    painter.drawPolyline(line);
  }
}

void ShapeTool::EndDraw(PageView& view, Drag) {
  if (polylineOpen_) return;  // vertices come with further clicks
  AnnotationChange change;
  change.kind = AnnotationChange::Add;
  AnnotationDraft& draft = change.draft;
  draft.style = DefaultStyle();
  draft.author = host_.UserName();
  switch (kind_) {
    case Kind::Pencil:
      // Fewer than two points makes no visible ink, so nothing is added.
      if (points_.size() < 2) return;
      draft.type = PDF_ANNOT_INK;
      draft.paths = {points_};
      break;
    case Kind::Line:
    case Kind::Arrow:
      if (!Dragged(view)) return;
      draft.type = PDF_ANNOT_LINE;
      draft.paths = {{start_, end_}};
      draft.lineEnd = kind_ == Kind::Arrow ? PDF_ANNOT_LE_OPEN_ARROW : PDF_ANNOT_LE_NONE;
      break;
    case Kind::Square:
    case Kind::Rectangle:
    case Kind::Cloudy:
    case Kind::Ellipse:
    case Kind::Circle: {
      // A drag along a straight line gives a shape without height or width:
      // nothing anyone could see, pick or delete.
      QRectF r = DraggedRect();
      // The thinner side is measured in pixels: a 2-point-high drag at 1.5 pixels per point is 3
      // pixels, rejected if kClickDistance is 3 or more.
      if (!Dragged(view) || std::min(r.width(), r.height()) * view.PixelsPerPoint() <= kClickDistance) {
        // The repaint removes the preview of the rejected shape.
        view.viewport()->update();
        return;
      }
      bool ellipse = kind_ == Kind::Ellipse || kind_ == Kind::Circle;
      draft.type = ellipse ? PDF_ANNOT_CIRCLE : PDF_ANNOT_SQUARE;
      draft.rect = r;
      draft.cloudy = kind_ == Kind::Cloudy;
      break;
    }
    default: return;
  }
  // Cleared before Submit, so a later preview never shows the old stroke.
  points_.clear();
  // A failed Submit still needs a repaint to remove the preview.
  if (!Submit(view, change)) view.viewport()->update();
}

void ShapeTool::FinishPolyline(PageView& view) {
  polylineOpen_ = false;
  // The double click's own press added the last point once more.
  while (points_.size() >= 2 && points_[points_.size() - 1] == points_[points_.size() - 2]) points_.pop_back();
  std::vector<QPointF> points;
  // The swap empties points_ before any early return below.
  points.swap(points_);
  size_t needed = kind_ == Kind::Polygon ? 3 : 2;
  view.viewport()->update();
  // A polygon needs 3 points and a polyline 2; a line begun on another document than the one now
  // shown is dropped.
  if (points.size() < needed || view.Document() != document_ || !document_) return;
  AnnotationChange change;
  change.kind = AnnotationChange::Add;
  change.draft.type = kind_ == Kind::Polygon ? PDF_ANNOT_POLYGON : PDF_ANNOT_POLY_LINE;
  change.draft.style = DefaultStyle();
  change.draft.author = host_.UserName();
  change.draft.paths = {points};
  Submit(view, change);
}

bool ShapeTool::DoubleClickOpen(PageView& view) {
  if (!polylineOpen_) return false;
  FinishPolyline(view);
  return true;
}

bool ShapeTool::KeyOpen(PageView& view, QKeyEvent* event) {
  if (!polylineOpen_ || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) return false;
  FinishPolyline(view);
  return true;
}

}  // namespace viewer
