// Ink and shapes: "Pencil Tool" (a free stroke), "Line Tool", "Arrow Tool",
// "Polyline Tool", "Polygon Tool" (vertices by clicks, ended by a double
// click or Enter), "Square Tool", "Circle Tool" (equal sides), "Rectangle
// Tool", "Ellipse Tool" and "Cloudy Tool" (a rectangle with a cloud border).
#pragma once
#include <vector>

#include "annotation_tool.h"

namespace viewer {

class ShapeTool : public AnnotationTool {
 public:
  enum class Kind { Pencil, Line, Arrow, Polyline, Polygon, Square, Rectangle, Ellipse, Circle, Cloudy };
  ShapeTool(ToolHost& host, QString name, Kind kind);

 protected:
  bool Open() const override { return polylineOpen_; }
  bool PressOpen(PageView& view, int page, QPointF point) override;
  Drag BeginDraw(PageView& view, int page, QPointF point) override;
  void DrawTo(PageView& view, QPointF point) override;
  QRectF DrawBounds() const override;
  void PaintDrawing(PageView& view, QPainter& painter, const QPen& pen, double pixel) const override;
  void EndDraw(PageView& view, Drag drag) override;
  bool DoubleClickOpen(PageView& view) override;
  bool KeyOpen(PageView& view, QKeyEvent* event) override;
  void Reset() override;

 private:
  QRectF DraggedRect() const;  // page points, of the drag so far
  void FinishPolyline(PageView& view);

  Kind kind_;
  std::vector<QPointF> points_;  // pencil stroke, polyline vertices
  bool polylineOpen_ = false;
};

}  // namespace viewer
