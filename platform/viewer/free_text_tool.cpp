/*
 * Turns the gesture of a free-text tool into a rectangle, opens a text editor there and, once the
 * text is confirmed, submits an add change for a free-text annotation holding it. EndDraw chooses
 * the rectangle by kind, PaintDrawing previews the drag and the callout's leader, and Add sizes
 * the final rectangle to the text.
 */
#include "free_text_tool.h"

#include <QPainter>

#include "page_view.h"
#include "tool_host.h"

namespace viewer {

FreeTextTool::FreeTextTool(ToolHost& host, QString name, FreeTextKind kind)
    : AnnotationTool(host, std::move(name),
                     kind == FreeTextKind::Typewriter ? annot::NewStyle(QColor(0, 0, 255), 2)
                                                      : annot::NewStyle(QColor(255, 0, 0), 1)),
      kind_(kind) {}

void FreeTextTool::PaintDrawing(PageView&, QPainter& painter, const QPen&, double pixel) const {
  const AnnotationStyle& style = DefaultStyle();
  // A typewriter shows no preview while dragging; a textbox shows a dashed box and a callout a
  // dashed leader line.
  if (drag_ == Drag::Draw && kind_ != FreeTextKind::Typewriter) {
    painter.setPen(QPen(style.color, pixel, Qt::DashLine));
    if (kind_ == FreeTextKind::Textbox) painter.drawRect(annot::Normalized(start_, end_));
    else painter.drawLine(start_, end_);
  }
  if (editor_.IsOpen() && kind_ == FreeTextKind::Callout) {
    painter.setPen(QPen(style.color, style.width));
    painter.drawLine(calloutTip_, editor_.Rect().topLeft());
  }
}

void FreeTextTool::EndDraw(PageView& view, Drag) {
  QRectF rect;
  if (kind_ == FreeTextKind::Callout) {
    // The box goes where the mouse was let go (beside the point after a
    // click).
    calloutTip_ = start_;
    // A click at (100, 200) puts the 160 by 40 box at (130, 150).
    QPointF corner = Dragged(view) ? end_ : start_ + QPointF(30, -50);
    rect = QRectF(corner, QSizeF(160, 40));
  } else if (kind_ == FreeTextKind::Textbox && Dragged(view)) {
    rect = annot::Normalized(start_, end_);
  } else {
    rect = QRectF(start_, QSizeF(160, 24));
  }
  OpenEditor(view, rect, DefaultStyle(), false, QString(),
             [this, rect](PageView& view, const QString& text) { Add(view, rect, text); });
}

void FreeTextTool::Add(PageView& view, const QRectF& rect, const QString& text) {
  // The typed text is dropped if the view no longer shows the tool's document.
  if (view.Document() != document_ || !document_) return;
  AnnotationChange change;
  change.kind = AnnotationChange::Add;
  AnnotationDraft& draft = change.draft;
  draft.type = PDF_ANNOT_FREE_TEXT;
  draft.style = DefaultStyle();
  draft.author = host_.UserName();
  draft.contents = text;
  draft.freeText = kind_;
  QSizeF fitted = annot::FittedTextSize(text, draft.style.fontSize);
  // A textbox wider than 40 keeps its width and grows in height to fit, so 100 by 20 with text 36
  // high becomes 100 by 36; anything else takes the size of its text at the rectangle's top left.
  if (kind_ == FreeTextKind::Textbox && rect.width() > 40) {
    draft.rect = rect;
    draft.rect.setHeight(std::max(rect.height(), fitted.height()));
  } else {
    draft.rect = QRectF(rect.topLeft(), fitted);
  }
  draft.calloutTip = calloutTip_;
  Submit(view, change);
}

}  // namespace viewer
