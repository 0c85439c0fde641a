/*
 * Gives every annotation tool its shared mouse, key and paint handling, calling virtual hooks that
 * each kind overrides to draw its own shapes. A press resizes the selected annotation by a corner
 * handle, moves the annotation under it, or starts the kind's drawing. Mouse moves repaint only
 * what changed. The release either submits a Transform through the host or hands the drawing to
 * EndDraw. annotations_ caches AnnotationStore::List for page_, and Reload reads it again when the
 * page or document changes, the cache was cleared, or a change was committed. selected_ is an
 * object number rather than an index, so a selection outlives a reload.
 */
#include "annotation_tool.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "page_view.h"
#include "tool_host.h"

namespace viewer {
namespace annot {
namespace {

// Clamps the projection parameter t to 0..1, so points past an end measure to that end; a
// zero-length segment measures to a. E.g. a (0,0), b (10,0), p (15,3): t is 1.5 and clamps to 1,
// giving hypot(5,3) ≈ 5.83.
double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
  QPointF d = b - a;
  double len2 = QPointF::dotProduct(d, d);
  double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
  QPointF q = a + d * t - p;
  return std::hypot(q.x(), q.y());
}

}  // namespace

// Tests the bounds grown by tolerance first, then the type's own shape; strokes reach tolerance
// plus half the line width. A type with no shape data (empty quads or paths), or a type not
// listed, is picked anywhere in its bounds.
bool Hits(const AnnotationData& a, QPointF p, double tolerance) {
  if (!a.rect.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(p)) return false;
  double reach = tolerance + a.style.width / 2;
  switch (a.type) {
    case PDF_ANNOT_HIGHLIGHT:
    case PDF_ANNOT_UNDERLINE:
    case PDF_ANNOT_SQUIGGLY:
    case PDF_ANNOT_STRIKE_OUT:
      if (a.quads.empty()) return true;
      for (const QPolygonF& q : a.quads)
        if (q.containsPoint(p, Qt::OddEvenFill)) return true;
      return false;
    case PDF_ANNOT_LINE:
    case PDF_ANNOT_POLY_LINE:
    case PDF_ANNOT_INK:
    case PDF_ANNOT_POLYGON:
      if (a.paths.empty()) return true;
      if (a.type == PDF_ANNOT_POLYGON && a.style.fill.isValid() && QPolygonF(QList<QPointF>(a.paths[0].begin(), a.paths[0].end())).containsPoint(p, Qt::OddEvenFill))
        return true;
      for (const auto& path : a.paths) {
        if (path.size() == 1 && std::hypot(path[0].x() - p.x(), path[0].y() - p.y()) <= reach) return true;
        for (size_t i = 1; i < path.size(); ++i)
          if (DistanceToSegment(p, path[i - 1], path[i]) <= reach) return true;
      }
      return false;
    case PDF_ANNOT_FREE_TEXT:
      // A callout: its box or its leader, not the empty corner between.
      if (a.paths.empty() || a.box.isEmpty()) return true;
      if (a.box.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(p)) return true;
      for (size_t i = 1; i < a.paths[0].size(); ++i)
        if (DistanceToSegment(p, a.paths[0][i - 1], a.paths[0][i]) <= reach) return true;
      return false;
    case PDF_ANNOT_SQUARE:
    case PDF_ANNOT_CIRCLE: {
      // An empty frame is picked by its edge, so that one can draw inside it.
      if (a.style.fill.isValid()) return true;
      // Misses inside `inner`, the bounds inset by reach plus 2 points; a frame too small for the
      // inset gives an invalid inner and is picked anywhere. E.g. a 20 by 20 square with width 2
      // and tolerance 1: edge is 4, inner is 12 by 12, so its centre misses.
      double edge = reach + 2;
      QRectF inner = a.rect.adjusted(edge, edge, -edge, -edge);
      return !inner.isValid() || !inner.contains(p);
    }
    default: return true;
  }
}

QRectF Normalized(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

AnnotationStyle NewStyle(QColor color, float width) {
  AnnotationStyle s;
  s.color = color;
  s.width = width;
  return s;
}

// Measures each line with a 100-pixel font and scales the result to fontSize, then pads it: width
// times 1.1 plus 10, and 1.25 line heights per line plus 6. E.g. two lines at 12 points, the
// widest 200 at 100 px: 36.4 by 36. An empty text still splits into one empty line.
QSizeF FittedTextSize(const QString& text, double fontSize) {
  QFont font;
  font.setPixelSize(100);
  QFontMetricsF metrics(font);
  double width = 0;
  QStringList lines = text.split('\n');
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line) * fontSize / 100.0);
  return QSizeF(width * 1.1 + 10, lines.size() * fontSize * 1.25 + 6);
}

}  // namespace annot

using annot::kClickDistance;
using annot::kHandle;
using annot::Normalized;

AnnotationTool::AnnotationTool(ToolHost& host, QString name, const AnnotationStyle& style)
    : host_(host), name_(std::move(name)), style_(style) {}

// page_ at -1 makes MouseMove and Paint do nothing until a press reloads.
void AnnotationTool::DocumentChanged() {
  // An edit under way belongs to the old document: it is dropped.
  editor_.Drop();
  Reset();
  document_ = nullptr;
  page_ = -1;
  drag_ = Drag::None;
  annotations_.clear();
  selected_ = 0;
}

void AnnotationTool::Retired() {
  editor_.TakeSoon();
  Reset();
  drag_ = Drag::None;
  selected_ = 0;
}

void AnnotationTool::AnnotationsChanged() {
  // Read again at the next use; the selection goes if its object went.
  annotations_.clear();
  if (document_ && page_ >= 0 && selected_) {
    bool still = false;
    for (const AnnotationData& a : AnnotationStore::List(*document_, page_)) still = still || a.object == selected_;
    if (!still) selected_ = 0;
  }
}

// A different page deselects, since selected_ names an annotation of the old one.
void AnnotationTool::Reload(PageView& view, int page) {
  document_ = view.Document();
  if (page != page_) selected_ = 0;
  page_ = page;
  annotations_ = document_ && page >= 0 ? AnnotationStore::List(*document_, page) : std::vector<AnnotationData>{};
}

bool AnnotationTool::Submit(PageView& view, const AnnotationChange& change) {
  bool made = host_.Commit(page_, change);
  if (made) Reload(view, page_);
  return made;
}

// Measured in viewport pixels, so a click means the same at every zoom. At 2 pixels per point, a
// 1.6-point drag (3.2 pixels) counts, but 1.5 points (3 pixels) does not.
bool AnnotationTool::Dragged(const PageView& view) const {
  QPointF d = end_ - start_;
  return std::hypot(d.x(), d.y()) * view.PixelsPerPoint() > kClickDistance;
}

// Tolerance is 4 pixels expressed in page points, and the 0.01 floor keeps it finite. Scanning
// backwards lets the annotation drawn last, on top, win.
int AnnotationTool::HitTest(PageView& view, QPointF p) const {
  double tolerance = 4 / std::max(0.01, view.PixelsPerPoint());
  for (int i = static_cast<int>(annotations_.size()) - 1; i >= 0; --i)
    if (annot::Hits(annotations_[i], p, tolerance)) return i;
  return -1;
}

// Maps each corner of the selected bounds to the viewport and matches it within kHandle+2 pixels
// on each axis; the index follows handle_'s order.
int AnnotationTool::HandleAt(PageView& view, QPoint at) const {
  if (!selected_) return -1;
  for (const AnnotationData& a : annotations_) {
    if (a.object != selected_) continue;
    if (a.type == PDF_ANNOT_TEXT) return -1;  // a note keeps its icon's size
    QPointF corners[4] = {a.rect.topLeft(), a.rect.topRight(), a.rect.bottomRight(), a.rect.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
      QPointF c = view.PageToViewport(page_, corners[i]);
      if (std::abs(c.x() - at.x()) <= kHandle + 2 && std::abs(c.y() - at.y()) <= kHandle + 2) return i;
    }
  }
  return -1;
}

// A resize moves the dragged corner by the drag and keeps the opposite one, at index plus 2 mod 4.
// E.g. bounds (0,0,10,10) with handle 2 dragged by (5,-2): corners (0,0) and (15,8), so 15 by 8.
// Dragging past the opposite corner flips the rectangle, and Normalized keeps it positive. No drag
// gives the bounds unchanged, and no selection gives an empty rect.
QRectF AnnotationTool::MovedRect(Drag drag) const {
  for (const AnnotationData& a : annotations_) {
    if (a.object != selected_) continue;
    QPointF d = end_ - start_;
    if (drag == Drag::Move) return a.rect.translated(d);
    if (drag != Drag::Resize || handle_ < 0) return a.rect;
    QPointF corners[4] = {a.rect.topLeft(), a.rect.topRight(), a.rect.bottomRight(), a.rect.bottomLeft()};
    QPointF opposite = corners[(handle_ + 2) % 4];
    return Normalized(opposite, corners[handle_] + d);
  }
  return {};
}

QRectF AnnotationTool::DrawBounds() const { return drag_ == Drag::Draw ? Normalized(start_, end_) : QRectF(); }

QRectF AnnotationTool::PreviewBounds() const {
  QRectF r = DrawBounds();
  if (drag_ == Drag::Move || drag_ == Drag::Resize)
    for (const AnnotationData& a : annotations_)
      if (a.object == selected_) {
        QRectF moved = a.rect.united(MovedRect(drag_));
        r = r.isNull() ? moved : r.united(moved);
      }
  return r;
}

// Order matters: an open editor swallows the press, and PressOpen sees it even off the page (page
// -1). After that a handle resizes, a hit moves, and anything else draws.
void AnnotationTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  if (editor_.IsOpen()) {
    // A click beside the text being typed only ends the typing.
    editor_.Take();
    return;
  }
  QPoint at = event->position().toPoint();
  QPointF point;
  int page = view.PageAt(at, &point);
  if (PressOpen(view, page, point)) return;
  if (page < 0) return;
  if (page != page_ || view.Document() != document_ || annotations_.empty()) Reload(view, page);
  start_ = end_ = point;
  if (Picks()) {
    // A corner of the selected annotation resizes it; an annotation moves.
    int handle = page == page_ ? HandleAt(view, at) : -1;
    if (handle >= 0) {
      handle_ = handle;
      drag_ = Drag::Resize;
      return;
    }
    int hit = HitTest(view, point);
    if (hit >= 0 && Moves()) {
      selected_ = annotations_[hit].object;
      drag_ = Drag::Move;
      view.viewport()->update();
      return;
    }
  }
  selected_ = 0;
  drag_ = BeginDraw(view, page, point);
  view.viewport()->update();
}

// Also runs with no drag while a drawing stays open, so a polyline can follow the mouse between
// presses.
void AnnotationTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (drag_ == Drag::None && !Open()) return;
  if (view.Document() != document_ || page_ < 0) return;
  // The mouse may leave the page: it then counts at the nearest edge.
  QRect pageRect = view.PageRect(page_);
  QPoint at = event->position().toPoint();
  QPoint clamped(std::clamp(at.x(), pageRect.left(), pageRect.right()),
                 std::clamp(at.y(), pageRect.top(), pageRect.bottom()));
  QPointF point;
  if (view.PageAt(clamped, &point) != page_) return;
  QRectF before = PreviewBounds();
  DrawTo(view, point);
  end_ = point;
  // Only what the drawing covered before and covers now is painted again.
  QRectF changed = before.united(PreviewBounds());
  // Pads the repaint by the tool's width and the handle squares, turned from points into pixels,
  // plus one more handle and 3 pixels. At 2 pixels per point and width 2: (2+4+3)*2+4+3 = 25
  // pixels.
  double pad = (DefaultStyle().width + kHandle + 3) * view.PixelsPerPoint() + kHandle + 3;
  view.viewport()->update(PageToViewportTransform(view, page_).mapRect(changed).adjusted(-pad, -pad, pad, pad).toAlignedRect());
}

// The last move is replayed so that end_ is the release point. drag_ is cleared before ending, and
// a document swapped during the drag ends it with no change.
void AnnotationTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
  MouseMove(view, event);
  Drag drag = drag_;
  drag_ = Drag::None;
  if (view.Document() != document_ || !document_) return;
  if (drag == Drag::Move || drag == Drag::Resize) EndMove(view, drag);
  else EndDraw(view, drag);
}

void AnnotationTool::EndMove(PageView& view, Drag drag) {
  QRectF to = MovedRect(drag);
  bool moved = Dragged(view);
  // A rectangle or ellipse squeezed flat would vanish, as a flat drag does.
  for (const AnnotationData& a : annotations_)
    if (a.object == selected_ && drag == Drag::Resize && (a.type == PDF_ANNOT_SQUARE || a.type == PDF_ANNOT_CIRCLE) &&
        std::min(to.width(), to.height()) * view.PixelsPerPoint() <= kClickDistance)
      moved = false;
  if (moved && to.isValid()) {
    AnnotationChange change;
    change.kind = AnnotationChange::Transform;
    change.object = selected_;
    change.rect = to;
    Submit(view, change);
  }
  view.viewport()->update();
}

bool AnnotationTool::MouseDoubleClick(PageView& view, QMouseEvent* event) {
  if (DoubleClickOpen(view)) return true;
  // A double click on free text or a note edits its text.
  if (!EditsText() || !view.Document()) return false;
  QPointF point;
  int page = view.PageAt(event->position().toPoint(), &point);
  if (page < 0) return false;
  if (page != page_ || view.Document() != document_ || annotations_.empty()) Reload(view, page);
  int hit = HitTest(view, point);
  if (hit < 0) return false;
  AnnotationData target = annotations_[hit];
  if (target.type != PDF_ANNOT_FREE_TEXT && target.type != PDF_ANNOT_TEXT) return false;
  drag_ = Drag::None;
  selected_ = target.object;
  EditText(view, target);
  return true;
}

void AnnotationTool::OpenEditor(PageView& view, const QRectF& rect, const AnnotationStyle& style, bool note,
                                const QString& text, AnnotationEditor::Taken taken) {
  editor_.Open(view, page_, rect, style, note, text, std::move(taken));
}

void AnnotationTool::EditText(PageView& view, const AnnotationData& existing) {
  // The text of an annotation already there, edited in its box.
  AnnotationStyle style = DefaultStyle();
  const bool note = existing.type == PDF_ANNOT_TEXT;
  if (!note) {
    style.color = existing.style.color.isValid() ? existing.style.color : style.color;
    style.fontSize = existing.style.fontSize > 0 ? existing.style.fontSize : style.fontSize;
  }
  // A callout edits its text box rather than its bounds, which hold the leader too; a note gets a
  // fixed 180 by 80 point editor at its icon.
  QRectF box = existing.box.isEmpty() ? existing.rect : existing.box;
  QRectF rect = note ? QRectF(box.topLeft(), QSizeF(180, 80)) : box;
  const int object = existing.object;
  const double fontSize = style.fontSize;
  // Captures values rather than the annotation, since annotations_ may be reloaded before typing
  // ends. A note leaves change.rect empty, so its box is kept.
  OpenEditor(view, rect, style, note, existing.contents, [this, object, note, rect, fontSize](PageView& view, const QString& text) {
    if (view.Document() != document_ || !document_) return;
    AnnotationChange change;
    change.kind = AnnotationChange::SetContents;
    change.object = object;
    change.text = text;
    // The box grows to hold the new text; it does not shrink.
    QSizeF fitted = annot::FittedTextSize(text, fontSize);
    if (!note)
      change.rect = QRectF(rect.topLeft(), QSizeF(std::max(rect.width(), fitted.width()), std::max(rect.height(), fitted.height())));
    Submit(view, change);
  });
}

// Escape acts only when something is under way or selected; otherwise the key goes on to the view.
// Delete deselects only when the removal was made.
bool AnnotationTool::KeyPress(PageView& view, QKeyEvent* event) {
  if (KeyOpen(view, event)) return true;
  if (event->key() == Qt::Key_Escape && (Open() || selected_ || drag_ != Drag::None)) {
    Reset();
    selected_ = 0;
    drag_ = Drag::None;
    view.viewport()->update();
    return true;
  }
  if (event->key() == Qt::Key_Delete && selected_ && document_ == view.Document() && document_) {
    AnnotationChange change;
    change.kind = AnnotationChange::Remove;
    change.objects = {selected_};
    if (Submit(view, change)) selected_ = 0;
    return true;
  }
  return false;
}

// Paints in page points. `pixel` is one viewport pixel in page points, so outlines and handles
// keep their screen size at every zoom. The outline follows a drag through MovedRect.
void AnnotationTool::Paint(PageView& view, QPainter& painter) {
  if (view.Document() != document_ || page_ < 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(PageToViewportTransform(view, page_), true);
  QPen pen(style_.color, style_.width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  double pixel = 1 / std::max(0.01, view.PixelsPerPoint());
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  PaintDrawing(view, painter, pen, pixel);
  // The selected annotation, with its corners.
  painter.setBrush(Qt::NoBrush);
  for (const AnnotationData& a : annotations_) {
    if (a.object != selected_) continue;
    QRectF r = MovedRect(drag_);
    painter.setPen(QPen(QColor(0, 120, 215), pixel, Qt::DashLine));
    painter.drawRect(r);
    if (a.type != PDF_ANNOT_TEXT) {
      painter.setPen(QPen(QColor(0, 120, 215), pixel));
      painter.setBrush(Qt::white);
      double h = kHandle * pixel;
      for (QPointF c : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
        painter.drawRect(QRectF(c - QPointF(h, h), QSizeF(2 * h, 2 * h)));
      painter.setBrush(Qt::NoBrush);
    }
  }
  painter.restore();
}

}  // namespace viewer
