/*
 * Makes a text note from a click: EndDraw opens a 180 by 80 editor at the press point, and the
 * editor's callback submits an Add change for a 20 by 20 PDF_ANNOT_TEXT annotation at that point.
 */
#include "note_tool.h"

#include "page_view.h"
#include "tool_host.h"

namespace viewer {

NoteTool::NoteTool(ToolHost& host, QString name)
    : AnnotationTool(host, std::move(name), annot::NewStyle(QColor(255, 204, 0))) {}

void NoteTool::EndDraw(PageView& view, Drag) {
  const QPointF at = start_;
  OpenEditor(view, QRectF(at, QSizeF(180, 80)), DefaultStyle(), true, QString(),
             [this, at](PageView& view, const QString& text) {
               // The answer comes later, so a closed or replaced document drops the note.
               if (view.Document() != document_ || !document_) return;
               AnnotationChange change;
               change.kind = AnnotationChange::Add;
               change.draft.type = PDF_ANNOT_TEXT;
               change.draft.style = DefaultStyle();
               change.draft.author = host_.UserName();
               change.draft.contents = text;
               change.draft.rect = QRectF(at, QSizeF(20, 20));
               Submit(view, change);
             });
}

}  // namespace viewer
