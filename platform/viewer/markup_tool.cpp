/*
 * Marks text on a page as a highlight, underline, squiggly or strike-out annotation from a drag.
 * The press loads the page's text layout. Each move recomputes the quads between the drag's start
 * and the pointer, and the preview paints them translucent. The release turns them into one add
 * change submitted through the base tool.
 */
#include "markup_tool.h"

#include <QPainter>

#include "page_view.h"
#include "tool_host.h"

namespace viewer {
namespace {

// The default colour of each kind; StrikeOut leaves the switch and falls through to red.
QColor MarkupColor(MarkupTool::Kind kind) {
  switch (kind) {
    case MarkupTool::Kind::Highlight: return QColor(255, 255, 0);
    case MarkupTool::Kind::Underline: return QColor(0, 153, 0);
    case MarkupTool::Kind::Squiggly: return QColor(255, 102, 0);
    case MarkupTool::Kind::StrikeOut: break;
  }
  return QColor(255, 0, 0);
}

}  // namespace

MarkupTool::MarkupTool(ToolHost& host, QString name, Kind kind)
    : AnnotationTool(host, std::move(name), annot::NewStyle(MarkupColor(kind))), kind_(kind) {}

void MarkupTool::Reset() {
  layout_.Reset();
  quads_.clear();
}

AnnotationTool::Drag MarkupTool::BeginDraw(PageView& view, int page, QPointF) {
  quads_.clear();
  layout_.Load(*view.Document(), page);
  return Drag::Draw;
}

void MarkupTool::DrawTo(PageView&, QPointF point) {
  if (drag_ == Drag::Draw) quads_ = layout_.Quads(start_, point, 1024);
}

QRectF MarkupTool::DrawBounds() const {
  QRectF r;
  if (drag_ != Drag::Draw) return r;
  for (const QPolygonF& q : quads_) r = r.isNull() ? q.boundingRect() : r.united(q.boundingRect());
  return r;
}

void MarkupTool::PaintDrawing(PageView&, QPainter& painter, const QPen&, double) const {
  if (drag_ != Drag::Draw) return;
  const QColor& color = DefaultStyle().color;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(color.red(), color.green(), color.blue(), 110));
  for (const QPolygonF& q : quads_) painter.drawPolygon(q);
}

// The table follows Kind's order, so casting kind_ picks the matching annotation type; reordering
// the enum needs the table reordered too.
void MarkupTool::EndDraw(PageView& view, Drag) {
  static const int types[] = {PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE, PDF_ANNOT_SQUIGGLY, PDF_ANNOT_STRIKE_OUT};
  AnnotationChange change;
  change.kind = AnnotationChange::Add;
  change.draft.type = types[static_cast<int>(kind_)];
  change.draft.style = DefaultStyle();
  change.draft.author = host_.UserName();
  change.draft.quads = std::move(quads_);
  // The quads are moved out first, so Reset clears the layout and drawing state even when nothing
  // is added.
  Reset();
  if (change.draft.quads.empty()) return;  // no text under the drag
  // When the submit fails, the viewport is repainted without the cleared quads.
  if (!Submit(view, change)) view.viewport()->update();
}

}  // namespace viewer
