/*
 * Collects the object numbers of the annotations hit while the button is down, outlines them with
 * dashed red rectangles, and on release submits one Remove change for all of them. BeginDraw
 * empties the set and erases at the press point, DrawTo samples the path from the previous end
 * point, and EndDraw submits and empties the set again.
 */
#include "rubber_tool.h"

#include <QPainter>
#include <cmath>

#include "page_view.h"
#include "tool_host.h"

namespace viewer {

RubberTool::RubberTool(ToolHost& host, QString name)
    : AnnotationTool(host, std::move(name), annot::NewStyle(QColor(255, 0, 0))) {}

bool RubberTool::Erasing(int object) const {
  return std::find(erased_.begin(), erased_.end(), object) != erased_.end();
}

void RubberTool::Erase(PageView& view, QPointF point) {
  // A negative result means no annotation lies under the point.
  int hit = HitTest(view, point);
  if (hit < 0) return;
  int object = annotations_[hit].object;
  // An object crossed several times is still listed only once.
  if (!Erasing(object)) erased_.push_back(object);
}

AnnotationTool::Drag RubberTool::BeginDraw(PageView& view, int, QPointF point) {
  erased_.clear();
  Erase(view, point);
  return Drag::Erase;
}

void RubberTool::DrawTo(PageView& view, QPointF point) {
  if (drag_ != Drag::Erase) return;
  // Everything under the way from the last mouse position, not only under
  // the positions the mouse reported.
  double step = 2 / std::max(0.01, view.PixelsPerPoint());
  // With 1.5 pixels per point the step is about 1.33 points, so a 10-point move gives 7 samples;
  // the count stays between 1 and 1000.
  int steps = std::clamp(static_cast<int>(std::hypot(point.x() - end_.x(), point.y() - end_.y()) / step), 1, 1000);
  for (int i = 1; i <= steps; ++i) Erase(view, end_ + (point - end_) * (double(i) / steps));
}

QRectF RubberTool::DrawBounds() const {
  QRectF r;
  if (drag_ != Drag::Erase) return r;
  for (const AnnotationData& a : annotations_)
    if (Erasing(a.object)) r = r.isNull() ? a.rect : r.united(a.rect);
  return r;
}

void RubberTool::PaintDrawing(PageView&, QPainter& painter, const QPen&, double pixel) const {
  // What the rubber is about to take.
  for (const AnnotationData& a : annotations_) {
    if (!Erasing(a.object)) continue;
    painter.setPen(QPen(QColor(255, 0, 0), 2 * pixel, Qt::DashLine));
    painter.drawRect(a.rect);
  }
}

void RubberTool::EndDraw(PageView& view, Drag) {
  if (!erased_.empty()) {
    AnnotationChange change;
    change.kind = AnnotationChange::Remove;
    change.objects = erased_;
    Submit(view, change);
  }
  erased_.clear();
  view.viewport()->update();
}

}  // namespace viewer
