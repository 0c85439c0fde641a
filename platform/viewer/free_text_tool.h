// "Typewriter", "Textbox", "Callout": text typed into an editor over the
// page becomes free text. A textbox may be dragged to its size; a callout's
// press marks what it points at and its box goes where the mouse was let go.
#pragma once
#include "annotation_tool.h"

namespace viewer {

class FreeTextTool : public AnnotationTool {
 public:
  FreeTextTool(ToolHost& host, QString name, FreeTextKind kind);

 protected:
  void PaintDrawing(PageView& view, QPainter& painter, const QPen& pen, double pixel) const override;
  void EndDraw(PageView& view, Drag drag) override;

 private:
  void Add(PageView& view, const QRectF& rect, const QString& text);

  FreeTextKind kind_;
  QPointF calloutTip_;  // page points
};

}  // namespace viewer
