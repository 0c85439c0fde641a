/*
 * Implements the view's built-in mouse tools and the page-text helpers they share. MakeTool turns
 * a tool name into an object, and the view then forwards press, move, release, paint and key
 * events to it. Text selection reads a page's structured text once, at the press, on a cloned
 * MuPDF context. It snaps both drag ends onto the nearest line and asks MuPDF for highlight quads
 * and for the copied text. The snapshot tool renders the dragged part of one page at twice the
 * on-screen zoom, puts it on the clipboard and reports through the ToolHost. Selections are kept
 * in page points and mapped to the viewport only when painted.
 */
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
#include "tool_host.h"
#include "viewer_tool.h"

namespace viewer {
namespace {

// A press and release at most this many pixels apart (Manhattan distance) count as a click; the
// snapshot tool also ignores rectangles narrower or shorter than this.
constexpr int kClickDistance = 3;
constexpr double kSnapshotSharpness = 2.0;  // snapshots at twice the zoom on screen

// Returns the text between a and b, or an empty hold when MuPDF throws; the last argument asks
// MuPDF for CRLF line ends.
MupdfMemoryHold<char> CopySelectedText(fz_context* ctx, fz_stext_page* text, fz_point a, fz_point b) {
  MupdfMemoryHold<char> out;
  fz_try(ctx) { out.Reset(ctx, fz_copy_selection(ctx, text, a, b, 1)); }
  fz_catch(ctx) { out.Reset(); }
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
      // Each gap is zero when p lies within the line box's span on that axis.
      float dy = p.y < b.y0 ? b.y0 - p.y : (p.y > b.y1 ? p.y - b.y1 : 0);
      float dx = p.x < b.x0 ? b.x0 - p.x : (p.x > b.x1 ? p.x - b.x1 : 0);
      float distance = dy * 1000 + dx;
      if (!best || distance < bestDistance) {
        best = line;
        bestDistance = distance;
      }
    }
  }
  // A page without text lines leaves p unchanged; otherwise p is clamped 0.01 pt inside the chosen
  // line's box, so it lies strictly within that line.
  if (!best) return p;
  const fz_rect& b = best->bbox;
  return fz_make_point(std::clamp(p.x, b.x0 + 0.01f, b.x1 - 0.01f), std::clamp(p.y, b.y0 + 0.01f, b.y1 - 0.01f));
}

// Builds the affine map from where the page origin and the two unit vectors land. Example: at 2
// pixels per point, unrotated, with the page origin at (10, 20), this gives QTransform(2, 0, 0, 2,
// 10, 20).
QTransform PageToViewportTransform(const PageView& view, int page) {
  QPointF o = view.PageToViewport(page, QPointF(0, 0));
  QPointF x = view.PageToViewport(page, QPointF(1, 0)) - o;
  QPointF y = view.PageToViewport(page, QPointF(0, 1)) - o;
  return QTransform(x.x(), x.y(), y.x(), y.y(), o.x(), o.y());
}

// Drops any earlier layout first, then reads on its own cloned context; when the document yields
// no layout, the clone is dropped too.
bool PageTextLayout::Load(const PdfDocument& document, int page) {
  Reset();
  if (!(ctx_ = MupdfContext::Instance().Clone())) return false;
  std::string error;
  page_ = document.TextLayout(ctx_.get(), page, error);
  if (!page_) Reset();
  return static_cast<bool>(page_);
}

void PageTextLayout::Reset() {
  // The page first: it belongs to the context.
  page_.Reset();
  ctx_.reset();
}

// Empty when nothing is loaded or MuPDF throws; found has room for max quads, and
// fz_highlight_selection fills at most that many and returns how many.
std::vector<QPolygonF> PageTextLayout::Quads(QPointF from, QPointF to, int max) const {
  std::vector<QPolygonF> quads;
  if (!page_) return quads;
  fz_point a = SnapToNearestLine(page_.Get(), fz_make_point(float(from.x()), float(from.y())));
  fz_point b = SnapToNearestLine(page_.Get(), fz_make_point(float(to.x()), float(to.y())));
  std::vector<fz_quad> found(static_cast<size_t>(max));
  int count = 0;
  // count is assigned inside fz_try, which MuPDF builds on setjmp; fz_var keeps its value reliable
  // in fz_catch.
  fz_var(count);
  fz_try(ctx_.get()) { count = fz_highlight_selection(ctx_.get(), page_.Get(), a, b, found.data(), max); }
  fz_catch(ctx_.get()) { count = 0; }
  for (int i = 0; i < count; ++i) {
    const fz_quad& q = found[i];
    // Corners in ul, ur, lr, ll order, so the polygon runs round its edge without crossing itself.
    quads.push_back(QPolygonF({QPointF(q.ul.x, q.ul.y), QPointF(q.ur.x, q.ur.y), QPointF(q.lr.x, q.lr.y),
                               QPointF(q.ll.x, q.ll.y)}));
  }
  return quads;
}

// Snaps both ends exactly as Quads does, so the copied text matches the highlight; a failed copy
// gives an empty string.
QString PageTextLayout::Text(QPointF from, QPointF to) const {
  if (!page_) return {};
  fz_point a = SnapToNearestLine(page_.Get(), fz_make_point(float(from.x()), float(from.y())));
  fz_point b = SnapToNearestLine(page_.Get(), fz_make_point(float(to.x()), float(to.y())));
  MupdfMemoryHold<char> copied = CopySelectedText(ctx_.get(), page_.Get(), a, b);
  return copied ? QString::fromUtf8(copied.Get()) : QString();
}

// Names are matched exactly and in this order; MakeAnnotationTool sees each name the first three
// did not claim, and a null from it lets the checks go on.
std::unique_ptr<ViewerTool> MakeTool(const QString& name, ToolHost& host) {
  if (name == QLatin1String("Hand Tool")) return std::make_unique<HandTool>();
  if (name == QLatin1String("Select Text Tool")) return std::make_unique<SelectTextTool>(host);
  if (name == QLatin1String("Snapshot Tool")) return std::make_unique<SnapshotTool>(host);
  if (auto tool = MakeAnnotationTool(name, host)) return tool;
  if (name == QLatin1String("Distance Tool")) return std::make_unique<MeasureTool>(MeasureKind::Distance, host);
  if (name == QLatin1String("Perimeter Tool")) return std::make_unique<MeasureTool>(MeasureKind::Perimeter, host);
  if (name == QLatin1String("Area Tool")) return std::make_unique<MeasureTool>(MeasureKind::Area, host);
  if (name == QLatin1String("Magnifier")) return std::make_unique<MagnifierTool>();
  if (name == QLatin1String("Loupe Tool")) return std::make_unique<LoupeTool>();
  if (name == QLatin1String("ZoomIn Tool")) return std::make_unique<ZoomTool>(true);
  if (name == QLatin1String("ZoomOut Tool")) return std::make_unique<ZoomTool>(false);
  // Other names (the search tool, whose window the control opens) leave
  // the view dragging pages.
  return nullptr;
}

// Only the left button starts a drag; start_ is kept so the release can tell a click from a drag.
void HandTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  last_ = start_ = event->position().toPoint();
  view.viewport()->setCursor(Qt::ClosedHandCursor);
}

void HandTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (!dragging_) return;
  QPoint now = event->position().toPoint();
  // Scrolls by the opposite of the mouse's motion, so the pages follow the hand: moving 10 pixels
  // right scrolls by (-10, 0).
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
  // LinkAt returns a page number of 0 or more for a link inside the document; otherwise it may
  // fill uri, which goes out through the view's signal.
  int page = view.PageAt(event->position().toPoint(), &point);
  if (page < 0) return;
  QString uri;
  int target = view.Document()->LinkAt(page, point, uri);
  if (target >= 0) view.GoToPage(target);
  else if (!uri.isEmpty()) emit view.LinkClicked(page, uri);
}

// Each press starts a new selection: the old quads, text and layout are dropped, and the page
// under the mouse is remembered, with start_ in page points. A press off every page leaves
// dragging_ false, so later moves do nothing.
void SelectTextTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  quads_.clear();
  text_.clear();
  layout_.Reset();
  document_ = view.Document();
  page_ = view.PageAt(event->position().toPoint(), &start_);
  dragging_ = page_ >= 0;
  if (dragging_) layout_.Load(*document_, page_);
  view.viewport()->update();
}

// Forgets document_ as well, so no stale pointer is compared against after the document goes.
void SelectTextTool::DocumentChanged() {
  layout_.Reset();
  quads_.clear();
  text_.clear();
  document_ = nullptr;
  page_ = -1;
  dragging_ = false;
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
  // Ignored when the view has switched documents since the press.
  if (view.Document() != document_ || page_ < 0) return;
  // The end may leave the page: it then counts at the page's nearest edge.
  QRect pageRect = view.PageRect(page_);
  QPoint clamped(std::clamp(to.x(), pageRect.left(), pageRect.right()),
                 std::clamp(to.y(), pageRect.top(), pageRect.bottom()));
  QPointF end;
  // If the clamped point does not resolve to the pressed page, the previous selection stays.
  if (view.PageAt(clamped, &end) != page_) return;
  // Both calls snap the same two points; at most 512 quads are highlighted.
  quads_ = layout_.Quads(start_, end, 512);
  text_ = layout_.Text(start_, end);
  view.viewport()->update();
}

void SelectTextTool::Paint(PageView& view, QPainter& painter) {
  // Maps each corner through the view at every paint, so the highlight follows scrolling and zoom;
  // another document hides it.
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

bool SelectTextTool::KeyPress(PageView&, QKeyEvent* event) {
  // Only the platform copy shortcut is taken; other keys go back to the view.
  if (!event->matches(QKeySequence::Copy)) return false;
  CopySelection();
  return true;
}

void SelectTextTool::CopySelection() {
  if (text_.isEmpty()) return;
  QApplication::clipboard()->setText(text_);
  // Reports a one-based page number and the length in UTF-16 units.
  host_.TextCopied(page_ + 1, static_cast<int>(text_.size()));
}

void SnapshotTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  dragging_ = true;
  // start_ and end_ are viewport pixels.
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
  // Normalized so that a drag up or to the left still gives a positive rectangle.
  QRect dragged = QRectF(QPointF(start_), QPointF(end_)).normalized().toRect();
  // The page is taken under the rectangle's centre, then under either end, so a rectangle whose
  // centre falls between pages can still be snapshotted.
  int page = view.PageAt(dragged.center());
  if (page < 0) page = view.PageAt(start_);
  if (page < 0) page = view.PageAt(end_);
  if (!document || page < 0) return;
  // The part of the page under the rectangle, in pixels of the page image at
  // the snapshot's zoom.
  QRect pageRect = view.PageRect(page);
  QRect chosen = dragged.intersected(pageRect);
  // Rectangles under kClickDistance pixels in width or height, such as a plain click, copy
  // nothing.
  if (chosen.width() < kClickDistance || chosen.height() < kClickDistance) return;
  // Example: chosen at (110, 220) sized 50×30, on a page whose rectangle starts at (100, 200),
  // gives area (20, 40) sized 100×60 in the image rendered at twice the zoom.
  QRect area(QPointF((chosen.topLeft() - pageRect.topLeft()) * kSnapshotSharpness).toPoint(),
             (QSizeF(chosen.size()) * kSnapshotSharpness).toSize());
  std::string error;
  // Renders only area, using the base context.
  QImage image = document->Render(MupdfContext::Instance().Base(), page,
                                  static_cast<float>(view.PixelsPerPoint() * kSnapshotSharpness), view.Rotation(),
                                  area, nullptr, &error);
  if (image.isNull()) {
    host_.ReportError(QString::fromUtf8(error.c_str()));
    return;
  }
  QApplication::clipboard()->setImage(image);
  QPointF point;
  // The page point under the chosen centre goes with the finished event.
  view.PageAt(chosen.center(), &point);
  host_.SetStatus(QStringLiteral("已将所选区域复制到剪贴板。"));
  // Last: the handler of the event may replace this tool.
  host_.ToolFinished(page, point);
}

void SnapshotTool::Paint(PageView&, QPainter& painter) {
  // Draws only during a drag; the normalized rectangle works in any drag direction.
  if (!dragging_) return;
  painter.save();
  painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
  painter.setBrush(QColor(0, 120, 215, 40));
  painter.drawRect(QRectF(QPointF(start_), QPointF(end_)).normalized());
  painter.restore();
}

}  // namespace viewer
