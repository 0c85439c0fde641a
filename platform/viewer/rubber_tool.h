// "Rubber Tool": the annotations the mouse passes over while its button is
// down are marked, and removed together (one undo step) when it goes up.
#pragma once
#include <vector>

#include "annotation_tool.h"

namespace viewer {

class RubberTool : public AnnotationTool {
 public:
  RubberTool(ToolHost& host, QString name);
  Qt::CursorShape Cursor() const override { return Qt::PointingHandCursor; }

 protected:
  bool Picks() const override { return false; }
  bool EditsText() const override { return false; }
  Drag BeginDraw(PageView& view, int page, QPointF point) override;
  void DrawTo(PageView& view, QPointF point) override;
  QRectF DrawBounds() const override;
  void PaintDrawing(PageView& view, QPainter& painter, const QPen& pen, double pixel) const override;
  void EndDraw(PageView& view, Drag drag) override;
  void Reset() override { erased_.clear(); }

 private:
  void Erase(PageView& view, QPointF pointInPage);
  bool Erasing(int object) const;

  std::vector<int> erased_;
};

}  // namespace viewer
