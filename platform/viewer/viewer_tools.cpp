#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include "annotation_tools.h"
#include "magnifier.h"
#include "measure_tools.h"
#include "page_view.h"
#include "pdf_document.h"
#include "viewer_control.h"
#include "viewer_tool.h"

namespace viewer {
namespace {

constexpr int kClickDistance = 3;
constexpr double kSnapshotSharpness = 2.0;  // snapshots at twice the zoom on screen

char* CopySelectedText(fz_context* ctx, fz_stext_page* text, fz_point a, fz_point b) {
  char* out = nullptr;
  fz_var(out);
  fz_try(ctx) { out = fz_copy_selection(ctx, text, a, b, 1); }
  fz_catch(ctx) { out = nullptr; }
  return out;
}

}  // namespace

// A point moved onto the text line nearest to it (by height, then across),
// so that a drag beyond a line's end or between lines selects as people
// expect: MuPDF alone picks surprising characters for such points.
fz_point SnapToNearestLine(fz_stext_page* text, fz_point p) {
  const fz_stext_line* best = nullptr;
  float bestDistance = 0;
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      const fz_rect& b = line->bbox;
      float dy = p.y < b.y0 ? b.y0 - p.y : (p.y > b.y1 ? p.y - b.y1 : 0);
      float dx = p.x < b.x0 ? b.x0 - p.x : (p.x > b.x1 ? p.x - b.x1 : 0);
      float distance = dy * 1000 + dx;
      if (!best || distance < bestDistance) {
        best = line;
        bestDistance = distance;
      }
    }
  }
  if (!best) return p;
  const fz_rect& b = best->bbox;
  return fz_make_point(std::clamp(p.x, b.x0 + 0.01f, b.x1 - 0.01f), std::clamp(p.y, b.y0 + 0.01f, b.y1 - 0.01f));
}

ViewerControl* ControlOf(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* control = qobject_cast<ViewerControl*>(w)) return control;
  return nullptr;
}

std::unique_ptr<ViewerTool> MakeTool(const QString& name) {
  if (name == QLatin1String("Hand Tool")) return std::make_unique<HandTool>();
  if (name == QLatin1String("Select Text Tool")) return std::make_unique<SelectTextTool>();
  if (name == QLatin1String("Snapshot Tool")) return std::make_unique<SnapshotTool>();
  if (auto tool = MakeAnnotationTool(name)) return tool;
  if (name == QLatin1String("Distance Tool")) return std::make_unique<MeasureTool>(MeasureKind::Distance);
  if (name == QLatin1String("Perimeter Tool")) return std::make_unique<MeasureTool>(MeasureKind::Perimeter);
  if (name == QLatin1String("Area Tool")) return std::make_unique<MeasureTool>(MeasureKind::Area);
  if (name == QLatin1String("Magnifier")) return std::make_unique<MagnifierTool>();
  if (name == QLatin1String("Loupe Tool")) return std::make_unique<LoupeTool>();
  if (name == QLatin1String("ZoomIn Tool")) return std::make_unique<ZoomTool>(true);
  if (name == QLatin1String("ZoomOut Tool")) return std::make_unique<ZoomTool>(false);
  // Other names (the search tool, whose window the control opens) leave
  // the view dragging pages.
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
  if ((event->position().toPoint() - start_).manhattanLength() > kClickDistance || !view.Document()) return;
  QPointF point;
  int page = view.PageAt(event->position().toPoint(), &point);
  if (page < 0) return;
  QString uri;
  int target = view.Document()->LinkAt(page, point, uri);
  if (target >= 0) view.GoToPage(target);
  else if (!uri.isEmpty()) emit view.LinkClicked(page, uri);
}

void SelectTextTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  quads_.clear();
  text_.clear();
  DropTextPage();
  document_ = view.Document();
  page_ = view.PageAt(event->position().toPoint(), &start_);
  dragging_ = page_ >= 0;
  std::string error;
  if (dragging_ && (ctx_ = MupdfContext::Instance().Clone())) textPage_ = document_->TextLayout(ctx_, page_, error);
  view.viewport()->update();
}

SelectTextTool::~SelectTextTool() { DropTextPage(); }

void SelectTextTool::DocumentChanged() {
  DropTextPage();
  quads_.clear();
  text_.clear();
  document_ = nullptr;
  page_ = -1;
  dragging_ = false;
}

void SelectTextTool::DropTextPage() {
  if (textPage_) fz_drop_stext_page(ctx_, textPage_);
  textPage_ = nullptr;
  MupdfContext::DropContext(ctx_);
  ctx_ = nullptr;
}

void SelectTextTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (dragging_) Select(view, event->position().toPoint());
}

void SelectTextTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  Select(view, event->position().toPoint());
}

void SelectTextTool::Select(PageView& view, QPoint to) {
  if (view.Document() != document_ || page_ < 0) return;
  // The end may leave the page: it then counts at the page's nearest edge.
  QRect pageRect = view.PageRect(page_);
  QPoint clamped(std::clamp(to.x(), pageRect.left(), pageRect.right()),
                 std::clamp(to.y(), pageRect.top(), pageRect.bottom()));
  QPointF end;
  if (view.PageAt(clamped, &end) != page_) return;
  quads_.clear();
  text_.clear();
  fz_context* ctx = ctx_;
  fz_stext_page* text = textPage_;
  if (text) {
    fz_point a = SnapToNearestLine(text, fz_make_point(float(start_.x()), float(start_.y())));
    fz_point b = SnapToNearestLine(text, fz_make_point(float(end.x()), float(end.y())));
    fz_quad found[512];
    int count = fz_highlight_selection(ctx, text, a, b, found, 512);
    for (int i = 0; i < count; ++i) {
      const fz_quad& q = found[i];
      quads_.push_back(QPolygonF({QPointF(q.ul.x, q.ul.y), QPointF(q.ur.x, q.ur.y), QPointF(q.lr.x, q.lr.y),
                                  QPointF(q.ll.x, q.ll.y)}));
    }
    if (char* copied = CopySelectedText(ctx, text, a, b)) {
      text_ = QString::fromUtf8(copied);
      fz_free(ctx, copied);
    }
  }
  view.viewport()->update();
}

void SelectTextTool::Paint(PageView& view, QPainter& painter) {
  if (quads_.empty() || view.Document() != document_) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 120, 215, 80));
  for (const QPolygonF& quad : quads_) {
    QPolygonF onScreen;
    for (const QPointF& p : quad) onScreen << view.PageToViewport(page_, p);
    painter.drawPolygon(onScreen);
  }
  painter.restore();
}

bool SelectTextTool::KeyPress(PageView& view, QKeyEvent* event) {
  if (!event->matches(QKeySequence::Copy)) return false;
  CopySelection();
  if (!text_.isEmpty())
    if (ViewerControl* control = ControlOf(&view)) control->TextCopied(page_ + 1, static_cast<int>(text_.size()));
  return true;
}

void SelectTextTool::CopySelection() const {
  if (!text_.isEmpty()) QApplication::clipboard()->setText(text_);
}

void SnapshotTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  dragging_ = true;
  start_ = end_ = event->position().toPoint();
  view.viewport()->update();
}

void SnapshotTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (!dragging_) return;
  end_ = event->position().toPoint();
  view.viewport()->update();
}

void SnapshotTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  end_ = event->position().toPoint();
  view.viewport()->update();
  PdfDocument* document = view.Document();
  QRect dragged = QRectF(QPointF(start_), QPointF(end_)).normalized().toRect();
  int page = view.PageAt(dragged.center());
  if (page < 0) page = view.PageAt(start_);
  if (page < 0) page = view.PageAt(end_);
  if (!document || page < 0) return;
  // The part of the page under the rectangle, in pixels of the page image at
  // the snapshot's zoom.
  QRect pageRect = view.PageRect(page);
  QRect chosen = dragged.intersected(pageRect);
  if (chosen.width() < kClickDistance || chosen.height() < kClickDistance) return;
  QRect area(QPointF((chosen.topLeft() - pageRect.topLeft()) * kSnapshotSharpness).toPoint(),
             (QSizeF(chosen.size()) * kSnapshotSharpness).toSize());
  std::string error;
  QImage image = document->Render(MupdfContext::Instance().Base(), page,
                                  static_cast<float>(view.PixelsPerPoint() * kSnapshotSharpness), view.Rotation(),
                                  area, nullptr, &error);
  ViewerControl* control = ControlOf(&view);
  if (image.isNull()) {
    if (control) control->ReportError(QString::fromUtf8(error.c_str()));
    return;
  }
  QApplication::clipboard()->setImage(image);
  QPointF point;
  view.PageAt(chosen.center(), &point);
  if (control) control->SetStatus(QStringLiteral("已将所选区域复制到剪贴板。"));
  // Last: the handler of the event may replace this tool.
  emit view.ToolFinished(page, point);
}

void SnapshotTool::Paint(PageView&, QPainter& painter) {
  if (!dragging_) return;
  painter.save();
  painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
  painter.setBrush(QColor(0, 120, 215, 40));
  painter.drawRect(QRectF(QPointF(start_), QPointF(end_)).normalized());
  painter.restore();
}

}  // namespace viewer
