#include <QMouseEvent>

#include "page_view.h"
#include "pdf_document.h"
#include "viewer_tool.h"

namespace viewer {

std::unique_ptr<ViewerTool> MakeTool(const QString& name) {
  if (name == QLatin1String("Hand Tool")) return std::make_unique<HandTool>();
  // The other tools (text selection, snapshot, annotations, measuring,
  // search) plug in here; until then the view keeps dragging pages.
  return nullptr;
}

void HandTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  last_ = start_ = event->position().toPoint();
  view.viewport()->setCursor(Qt::ClosedHandCursor);
}

void HandTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (!dragging_) return;
  QPoint now = event->position().toPoint();
  view.ScrollBy(last_ - now);
  last_ = now;
}

void HandTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  view.viewport()->setCursor(Qt::OpenHandCursor);
  // A click that did not move follows a link under the mouse.
  if ((event->position().toPoint() - start_).manhattanLength() > 3 || !view.Document()) return;
  QPointF point;
  int page = view.PageAt(event->position().toPoint(), &point);
  if (page < 0) return;
  QString uri;
  int target = view.Document()->LinkAt(page, point, uri);
  if (target >= 0) view.GoToPage(target);
  else if (!uri.isEmpty()) emit view.LinkClicked(page, uri);
}

}  // namespace viewer
