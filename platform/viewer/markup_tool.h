// "Highlight Tool", "Underline Tool", "Squiggly Tool", "Strikeout Tool":
// dragging over text marks it, in reading order, as the text tool selects.
#pragma once
#include <QPolygonF>
#include <vector>

#include "annotation_tool.h"

namespace viewer {

class MarkupTool : public AnnotationTool {
 public:
  enum class Kind { Highlight, Underline, Squiggly, StrikeOut };
  MarkupTool(ToolHost& host, QString name, Kind kind);
  Qt::CursorShape Cursor() const override { return Qt::IBeamCursor; }

 protected:
  bool Moves() const override { return false; }
  bool EditsText() const override { return false; }
  Drag BeginDraw(PageView& view, int page, QPointF point) override;
  void DrawTo(PageView& view, QPointF point) override;
  QRectF DrawBounds() const override;
  void PaintDrawing(PageView& view, QPainter& painter, const QPen& pen, double pixel) const override;
  void EndDraw(PageView& view, Drag drag) override;
  void Reset() override;

 private:
  Kind kind_;
  // The page's text layout, read at the press, and the quads marked so far.
  PageTextLayout layout_;
  std::vector<QPolygonF> quads_;
};

}  // namespace viewer
