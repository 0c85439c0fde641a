#include "annotation_tools.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "page_view.h"
#include "viewer_control.h"

namespace viewer {
namespace {

constexpr int kClickDistance = 3;
constexpr int kHandle = 4;  // half the size of a corner handle, pixels
constexpr int kMaxPoints = 20000;
constexpr int kLeaveDelayMs = 150;

struct ToolName {
  const char* name;
  AnnotationTool::Kind kind;
};

const ToolName kTools[] = {
    {"Highlight Tool", AnnotationTool::Kind::Highlight}, {"Underline Tool", AnnotationTool::Kind::Underline},
    {"Squiggly Tool", AnnotationTool::Kind::Squiggly},   {"Strikeout Tool", AnnotationTool::Kind::StrikeOut},
    {"Typewriter", AnnotationTool::Kind::Typewriter},    {"Textbox", AnnotationTool::Kind::Textbox},
    {"Callout", AnnotationTool::Kind::Callout},          {"Note Tool", AnnotationTool::Kind::Note},
    {"Pencil Tool", AnnotationTool::Kind::Pencil},       {"Line Tool", AnnotationTool::Kind::Line},
    {"Arrow Tool", AnnotationTool::Kind::Arrow},         {"Polyline Tool", AnnotationTool::Kind::Polyline},
    {"Polygon Tool", AnnotationTool::Kind::Polygon},     {"Square Tool", AnnotationTool::Kind::Square},
    {"Rectangle Tool", AnnotationTool::Kind::Rectangle}, {"Ellipse Tool", AnnotationTool::Kind::Ellipse},
    {"Circle Tool", AnnotationTool::Kind::Circle},       {"Cloudy Tool", AnnotationTool::Kind::Cloudy},
    {"Rubber Tool", AnnotationTool::Kind::Rubber},
};

// Page points to viewport pixels, as one affine map (rotation included).
QTransform PageTransform(const PageView& view, int page) {
  QPointF o = view.PageToViewport(page, QPointF(0, 0));
  QPointF ex = view.PageToViewport(page, QPointF(1, 0)) - o;
  QPointF ey = view.PageToViewport(page, QPointF(0, 1)) - o;
  return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y());
}

double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
  QPointF d = b - a;
  double len2 = QPointF::dotProduct(d, d);
  double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
  QPointF q = a + d * t - p;
  return std::hypot(q.x(), q.y());
}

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
      double edge = reach + 2;
      QRectF inner = a.rect.adjusted(edge, edge, -edge, -edge);
      return !inner.isValid() || !inner.contains(p);
    }
    default: return true;
  }
}

QRectF Normalized(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

// A box that holds the text as typed: lines by their widths, in points.
QSizeF FittedTextSize(const QString& text, double fontSize) {
  QFont font;
  font.setPixelSize(100);
  QFontMetricsF metrics(font);
  double width = 0;
  QStringList lines = text.split('\n');
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line) * fontSize / 100.0);
  return QSizeF(width * 1.1 + 10, lines.size() * fontSize * 1.25 + 6);
}

}  // namespace

// Enter takes the typed text (Shift+Enter starts a new line), Esc drops it,
// and clicking or tabbing away takes it too.
class EditorFilter : public QObject {
 public:
  EditorFilter(AnnotationTool* tool, QObject* parent) : QObject(parent), tool(tool) {}
  AnnotationTool* tool;  // null once the tool let the editor go

  bool eventFilter(QObject*, QEvent* e) override {
    if (!tool) return false;
    if (e->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(e);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        tool->CommitEditor();
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        tool->CloseEditor();
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        QMetaObject::invokeMethod(this, [this] { if (tool) tool->CommitEditor(); }, Qt::QueuedConnection);
    }
    return false;
  }
};

std::unique_ptr<ViewerTool> MakeAnnotationTool(const QString& name) {
  for (const ToolName& t : kTools)
    if (name == QLatin1String(t.name)) return std::make_unique<AnnotationTool>(t.kind, name);
  return nullptr;
}

AnnotationTool::AnnotationTool(Kind kind, QString name) : kind_(kind), name_(std::move(name)) {}

AnnotationTool::~AnnotationTool() {
  CloseEditor();
  DropTextPage();
}

Qt::CursorShape AnnotationTool::Cursor() const {
  if (IsMarkup()) return Qt::IBeamCursor;
  if (kind_ == Kind::Rubber) return Qt::PointingHandCursor;
  return Qt::CrossCursor;
}

bool AnnotationTool::IsMarkup() const {
  return kind_ == Kind::Highlight || kind_ == Kind::Underline || kind_ == Kind::Squiggly || kind_ == Kind::StrikeOut;
}

AnnotationStyle AnnotationTool::DefaultStyle() const {
  AnnotationStyle s;
  s.width = 2;
  s.fontSize = 12;
  switch (kind_) {
    case Kind::Highlight: s.color = QColor(255, 255, 0); break;
    case Kind::Underline: s.color = QColor(0, 153, 0); break;
    case Kind::Squiggly: s.color = QColor(255, 102, 0); break;
    case Kind::StrikeOut: s.color = QColor(255, 0, 0); break;
    case Kind::Typewriter: s.color = QColor(0, 0, 255); break;
    case Kind::Textbox:
    case Kind::Callout:
      s.color = QColor(255, 0, 0);
      s.width = 1;
      break;
    case Kind::Note: s.color = QColor(255, 204, 0); break;
    default: s.color = QColor(255, 0, 0); break;
  }
  return s;
}

void AnnotationTool::DropTextPage() {
  if (textPage_) fz_drop_stext_page(ctx_, textPage_);
  textPage_ = nullptr;
  MupdfContext::DropContext(ctx_);
  ctx_ = nullptr;
}

void AnnotationTool::DocumentChanged() {
  // An edit under way belongs to the old document: it is dropped.
  CloseEditor();
  DropTextPage();
  document_ = nullptr;
  page_ = -1;
  drag_ = Drag::None;
  points_.clear();
  polylineOpen_ = false;
  quads_.clear();
  annotations_.clear();
  selected_ = 0;
  erased_.clear();
}

void AnnotationTool::Retired() {
  if (editor_ && editorFilter_) {
    // The program switches tools on Esc, and its key hook may see the key
    // before the editor does: the text is taken a moment later, unless Esc
    // reaches the editor meanwhile and drops it.
    auto* filter = static_cast<EditorFilter*>(editorFilter_.data());
    QTimer::singleShot(kLeaveDelayMs, filter, [filter] {
      if (filter->tool) filter->tool->CommitEditor();
    });
  }
  DropTextPage();
  drag_ = Drag::None;
  points_.clear();
  polylineOpen_ = false;
  quads_.clear();
  selected_ = 0;
  erased_.clear();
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

void AnnotationTool::Reload(PageView& view, int page) {
  document_ = view.Document();
  if (page != page_) selected_ = 0;
  page_ = page;
  annotations_ = document_ && page >= 0 ? AnnotationStore::List(*document_, page) : std::vector<AnnotationData>{};
}

int AnnotationTool::HitTest(PageView& view, QPointF p) const {
  double tolerance = 4 / std::max(0.01, view.PixelsPerPoint());
  for (int i = static_cast<int>(annotations_.size()) - 1; i >= 0; --i)
    if (Hits(annotations_[i], p, tolerance)) return i;
  return -1;
}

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

QRectF AnnotationTool::DraggedRect() const {
  QRectF r = Normalized(start_, end_);
  if (kind_ == Kind::Square || kind_ == Kind::Circle) {
    // Equal sides, growing from the press towards the mouse.
    double side = std::max(r.width(), r.height());
    r = QRectF(start_, QSizeF(end_.x() >= start_.x() ? side : -side, end_.y() >= start_.y() ? side : -side)).normalized();
  }
  return r;
}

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

void AnnotationTool::MousePress(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view.Document()) return;
  if (editor_) {
    // A click beside the text being typed only ends the typing.
    CommitEditor();
    return;
  }
  QPoint at = event->position().toPoint();
  QPointF point;
  int page = view.PageAt(at, &point);
  if (polylineOpen_) {
    // Each click adds a vertex on the page the line began on.
    if (page == page_ && static_cast<int>(points_.size()) < kMaxPoints) points_.push_back(point);
    end_ = point;
    view.viewport()->update();
    return;
  }
  if (page < 0) return;
  if (page != page_ || view.Document() != document_ || annotations_.empty()) Reload(view, page);
  start_ = end_ = point;
  // A corner of the selected annotation resizes it; an annotation moves.
  int handle = page == page_ ? HandleAt(view, at) : -1;
  if (handle >= 0 && kind_ != Kind::Rubber) {
    handle_ = handle;
    drag_ = Drag::Resize;
    return;
  }
  int hit = HitTest(view, point);
  if (kind_ == Kind::Rubber) {
    drag_ = Drag::Erase;
    erased_.clear();
    Erase(view, point);
    view.viewport()->update();
    return;
  }
  if (hit >= 0 && !IsMarkup()) {
    selected_ = annotations_[hit].object;
    drag_ = Drag::Move;
    view.viewport()->update();
    return;
  }
  selected_ = 0;
  drag_ = Drag::Draw;
  points_.assign(1, point);
  quads_.clear();
  if (IsMarkup()) {
    DropTextPage();
    std::string error;
    if ((ctx_ = MupdfContext::Instance().Clone())) textPage_ = view.Document()->TextLayout(ctx_, page, error);
  }
  if (kind_ == Kind::Polyline || kind_ == Kind::Polygon) polylineOpen_ = true;
  view.viewport()->update();
}

void AnnotationTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (drag_ == Drag::None && !polylineOpen_) return;
  if (view.Document() != document_ || page_ < 0) return;
  // The mouse may leave the page: it then counts at the nearest edge.
  QRect pageRect = view.PageRect(page_);
  QPoint at = event->position().toPoint();
  QPoint clamped(std::clamp(at.x(), pageRect.left(), pageRect.right()),
                 std::clamp(at.y(), pageRect.top(), pageRect.bottom()));
  QPointF point;
  if (view.PageAt(clamped, &point) != page_) return;
  QRectF before = PreviewBounds();
  if (drag_ == Drag::Erase) {
    // Everything under the way from the last mouse position, not only
    // under the positions the mouse reported.
    double step = 2 / std::max(0.01, view.PixelsPerPoint());
    int steps = std::clamp(static_cast<int>(std::hypot(point.x() - end_.x(), point.y() - end_.y()) / step), 1, 1000);
    for (int i = 1; i <= steps; ++i) Erase(view, end_ + (point - end_) * (double(i) / steps));
  }
  end_ = point;
  if (drag_ == Drag::Draw && kind_ == Kind::Pencil && static_cast<int>(points_.size()) < kMaxPoints) points_.push_back(point);
  if (drag_ == Drag::Draw && IsMarkup()) SelectText(point);
  // Only what the drawing covered before and covers now is painted again.
  QRectF changed = before.united(PreviewBounds());
  double pad = (DefaultStyle().width + kHandle + 3) * view.PixelsPerPoint() + kHandle + 3;
  view.viewport()->update(PageTransform(view, page_).mapRect(changed).adjusted(-pad, -pad, pad, pad).toAlignedRect());
}

QRectF AnnotationTool::PreviewBounds() const {
  QRectF r;
  auto add = [&r](const QRectF& x) { r = r.isNull() ? x : r.united(x); };
  if (polylineOpen_ && !points_.empty()) add(Normalized(points_.back(), end_));
  switch (drag_) {
    case Drag::Draw:
      if (kind_ == Kind::Pencil) {
        size_t n = points_.size();
        if (n >= 2) add(Normalized(points_[n - 2], points_[n - 1]));
        else if (n == 1) add(QRectF(points_[0], QSizeF(0.1, 0.1)));
      } else if (IsMarkup()) {
        for (const QPolygonF& q : quads_) add(q.boundingRect());
      } else {
        add(DraggedRect());
      }
      break;
    case Drag::Move:
    case Drag::Resize:
      for (const AnnotationData& a : annotations_)
        if (a.object == selected_) add(a.rect.united(MovedRect(drag_)));
      break;
    case Drag::Erase:
      for (const AnnotationData& a : annotations_)
        if (std::find(erased_.begin(), erased_.end(), a.object) != erased_.end()) add(a.rect);
      break;
    case Drag::None: break;
  }
  return r;
}

void AnnotationTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
  MouseMove(view, event);
  Drag drag = drag_;
  drag_ = Drag::None;
  if (view.Document() != document_ || !document_) return;
  ViewerControl* control = ControlOf(&view);
  if (drag == Drag::Erase) {
    if (!erased_.empty() && control && control->MayChangeDocument()) {
      std::string error;
      if (AnnotationStore::Remove(*document_, page_, erased_, error)) Changed(view, page_);
      else if (!error.empty()) control->ReportError(QString::fromStdString(error));
    }
    erased_.clear();
    view.viewport()->update();
    return;
  }
  if (drag == Drag::Move || drag == Drag::Resize) {
    QRectF to = MovedRect(drag);
    QPointF d = end_ - start_;
    bool moved = std::hypot(d.x(), d.y()) * view.PixelsPerPoint() > kClickDistance;
    // A rectangle or ellipse squeezed flat would vanish, as a flat drag does.
    for (const AnnotationData& a : annotations_)
      if (a.object == selected_ && drag == Drag::Resize && (a.type == PDF_ANNOT_SQUARE || a.type == PDF_ANNOT_CIRCLE) &&
          std::min(to.width(), to.height()) * view.PixelsPerPoint() <= kClickDistance)
        moved = false;
    if (moved && to.isValid() && control && control->MayChangeDocument()) {
      std::string error;
      if (AnnotationStore::Transform(*document_, page_, selected_, to, error)) Changed(view, page_);
      else if (!error.empty()) control->ReportError(QString::fromStdString(error));
    }
    view.viewport()->update();
    return;
  }
  if (polylineOpen_) return;  // vertices come with further clicks
  Commit(view);
}

bool AnnotationTool::MouseDoubleClick(PageView& view, QMouseEvent* event) {
  if (polylineOpen_) {
    FinishPolyline(view);
    return true;
  }
  // A double click on free text or a note edits its text.
  if (kind_ == Kind::Rubber || IsMarkup() || !view.Document()) return false;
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
  OpenEditor(view, &target);
  return true;
}

void AnnotationTool::SelectText(QPointF to) {
  quads_.clear();
  if (!textPage_) return;
  fz_point a = SnapToNearestLine(textPage_, fz_make_point(float(start_.x()), float(start_.y())));
  fz_point b = SnapToNearestLine(textPage_, fz_make_point(float(to.x()), float(to.y())));
  fz_quad found[1024];
  int count = 0;
  fz_try(ctx_) { count = fz_highlight_selection(ctx_, textPage_, a, b, found, 1024); }
  fz_catch(ctx_) { count = 0; }
  for (int i = 0; i < count; ++i) {
    const fz_quad& q = found[i];
    quads_.push_back(QPolygonF({QPointF(q.ul.x, q.ul.y), QPointF(q.ur.x, q.ur.y), QPointF(q.lr.x, q.lr.y),
                                QPointF(q.ll.x, q.ll.y)}));
  }
}

void AnnotationTool::Erase(PageView& view, QPointF point) {
  int hit = HitTest(view, point);
  if (hit < 0) return;
  int object = annotations_[hit].object;
  if (std::find(erased_.begin(), erased_.end(), object) == erased_.end()) erased_.push_back(object);
}

void AnnotationTool::Changed(PageView& view, int page) {
  annotations_.clear();
  if (ViewerControl* control = ControlOf(&view)) control->DocumentChanged(page);
  Reload(view, page);
}

void AnnotationTool::Commit(PageView& view) {
  ViewerControl* control = ControlOf(&view);
  QPointF d = end_ - start_;
  bool click = std::hypot(d.x(), d.y()) * view.PixelsPerPoint() <= kClickDistance;
  AnnotationDraft draft;
  draft.style = DefaultStyle();
  if (control) draft.author = control->userName;
  switch (kind_) {
    case Kind::Highlight:
    case Kind::Underline:
    case Kind::Squiggly:
    case Kind::StrikeOut: {
      static const int types[] = {PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE, PDF_ANNOT_SQUIGGLY, PDF_ANNOT_STRIKE_OUT};
      draft.type = types[static_cast<int>(kind_) - static_cast<int>(Kind::Highlight)];
      draft.quads = quads_;
      DropTextPage();
      quads_.clear();
      if (draft.quads.empty()) return;  // no text under the drag
      break;
    }
    case Kind::Typewriter:
    case Kind::Textbox:
    case Kind::Callout:
    case Kind::Note:
      OpenEditor(view);
      return;
    case Kind::Pencil:
      if (points_.size() < 2) return;
      draft.type = PDF_ANNOT_INK;
      draft.paths = {points_};
      break;
    case Kind::Line:
    case Kind::Arrow:
      if (click) return;
      draft.type = PDF_ANNOT_LINE;
      draft.paths = {{start_, end_}};
      draft.lineEnd = kind_ == Kind::Arrow ? PDF_ANNOT_LE_OPEN_ARROW : PDF_ANNOT_LE_NONE;
      break;
    case Kind::Square:
    case Kind::Rectangle:
    case Kind::Cloudy:
    case Kind::Ellipse:
    case Kind::Circle: {
      // A drag along a straight line gives a shape without height or width:
      // nothing anyone could see, pick or delete.
      QRectF r = DraggedRect();
      if (click || std::min(r.width(), r.height()) * view.PixelsPerPoint() <= kClickDistance) {
        view.viewport()->update();
        return;
      }
      bool ellipse = kind_ == Kind::Ellipse || kind_ == Kind::Circle;
      draft.type = ellipse ? PDF_ANNOT_CIRCLE : PDF_ANNOT_SQUARE;
      draft.rect = r;
      draft.cloudy = kind_ == Kind::Cloudy;
      break;
    }
    default: return;
  }
  points_.clear();
  if (!control || !control->MayChangeDocument()) {
    view.viewport()->update();
    return;
  }
  std::string error;
  int object = AnnotationStore::Add(*document_, page_, draft, error);
  if (!object) {
    control->ReportError(QString::fromStdString(error));
    return;
  }
  Changed(view, page_);
}

void AnnotationTool::FinishPolyline(PageView& view) {
  polylineOpen_ = false;
  // The double click's own press added the last point once more.
  while (points_.size() >= 2 && points_[points_.size() - 1] == points_[points_.size() - 2]) points_.pop_back();
  std::vector<QPointF> points;
  points.swap(points_);
  size_t needed = kind_ == Kind::Polygon ? 3 : 2;
  ViewerControl* control = ControlOf(&view);
  view.viewport()->update();
  if (points.size() < needed || view.Document() != document_ || !document_ || !control || !control->MayChangeDocument()) return;
  AnnotationDraft draft;
  draft.type = kind_ == Kind::Polygon ? PDF_ANNOT_POLYGON : PDF_ANNOT_POLY_LINE;
  draft.style = DefaultStyle();
  draft.author = control->userName;
  draft.paths = {points};
  std::string error;
  if (!AnnotationStore::Add(*document_, page_, draft, error)) {
    control->ReportError(QString::fromStdString(error));
    return;
  }
  Changed(view, page_);
}

bool AnnotationTool::KeyPress(PageView& view, QKeyEvent* event) {
  if (polylineOpen_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    FinishPolyline(view);
    return true;
  }
  if (event->key() == Qt::Key_Escape && (polylineOpen_ || selected_ || drag_ != Drag::None)) {
    polylineOpen_ = false;
    points_.clear();
    selected_ = 0;
    drag_ = Drag::None;
    view.viewport()->update();
    return true;
  }
  if (event->key() == Qt::Key_Delete && selected_ && document_ == view.Document() && document_) {
    ViewerControl* control = ControlOf(&view);
    if (!control || !control->MayChangeDocument()) return true;
    std::string error;
    if (AnnotationStore::Remove(*document_, page_, {selected_}, error)) {
      selected_ = 0;
      Changed(view, page_);
    }
    return true;
  }
  return false;
}

// --- free text and notes --------------------------------------------------

void AnnotationTool::OpenEditor(PageView& view, const AnnotationData* existing) {
  CloseEditor();
  AnnotationStyle style = DefaultStyle();
  editing_ = existing ? existing->object : 0;
  editingNote_ = existing && existing->type == PDF_ANNOT_TEXT;
  if (existing) {
    // The text of an annotation already there, edited in its box.
    if (!editingNote_) {
      style.color = existing->style.color.isValid() ? existing->style.color : style.color;
      style.fontSize = existing->style.fontSize > 0 ? existing->style.fontSize : style.fontSize;
    }
    QRectF box = existing->box.isEmpty() ? existing->rect : existing->box;
    editorRect_ = editingNote_ ? QRectF(box.topLeft(), QSizeF(180, 80)) : box;
  } else if (kind_ == Kind::Callout) {
    // The press marks what the callout points at; the box goes where the
    // mouse was let go (beside the point after a click).
    calloutTip_ = start_;
    QPointF d = end_ - start_;
    QPointF corner = std::hypot(d.x(), d.y()) * view.PixelsPerPoint() > kClickDistance ? end_ : start_ + QPointF(30, -50);
    editorRect_ = QRectF(corner, QSizeF(160, 40));
  } else if (kind_ == Kind::Textbox && std::hypot(end_.x() - start_.x(), end_.y() - start_.y()) * view.PixelsPerPoint() > kClickDistance) {
    editorRect_ = Normalized(start_, end_);
  } else {
    editorRect_ = QRectF(start_, QSizeF(kind_ == Kind::Note ? 180 : 160, kind_ == Kind::Note ? 80 : 24));
  }
  auto* editor = new QPlainTextEdit(view.viewport());
  editor->setObjectName(QStringLiteral("AnnotationTextEditor"));
  editor->setAttribute(Qt::WA_InputMethodEnabled, true);
  editor->setFrameShape(QFrame::Box);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = editor->font();
  font.setPixelSize(std::max(6, static_cast<int>(style.fontSize * view.PixelsPerPoint())));
  editor->setFont(font);
  QPalette palette = editor->palette();
  bool note = existing ? editingNote_ : kind_ == Kind::Note;
  palette.setColor(QPalette::Text, note ? QColor(Qt::black) : style.color);
  palette.setColor(QPalette::Base, note ? QColor(255, 255, 200) : QColor(255, 255, 255, 230));
  editor->setPalette(palette);
  if (existing) {
    editor->setPlainText(existing->contents);
    editor->selectAll();
  }
  editorFontSize_ = style.fontSize;
  QRectF onScreen = PageTransform(view, page_).mapRect(editorRect_);
  editor->setGeometry(onScreen.toAlignedRect().adjusted(0, 0, 4, 4).united(QRect(onScreen.topLeft().toPoint(), QSize(120, 28))));
  // The editor grows with its text (Shift+Enter adds lines, a long line
  // widens it up to the view's edge) so nothing typed scrolls out of sight.
  const QSize opened = editor->size();
  QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, opened] {
    const QFontMetrics metrics(editor->font());
    // Frame and margins: what the widget has around its viewport, and the
    // document's own margin inside it.
    const int chrome = editor->height() - editor->viewport()->height() +
                       2 * static_cast<int>(std::ceil(editor->document()->documentMargin())) + 2;
    int widest = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
      widest = std::max(widest, metrics.horizontalAdvance(b.text()));
    const int room = editor->parentWidget() ? editor->parentWidget()->width() - editor->x() : widest + chrome;
    const int width = std::clamp(widest + chrome + metrics.averageCharWidth(), opened.width(), std::max(opened.width(), room));
    if (width != editor->width()) editor->resize(width, editor->height());
    qreal textHeight = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
      textHeight += editor->document()->documentLayout()->blockBoundingRect(b).height();
    const int height = std::max(opened.height(), static_cast<int>(std::ceil(textHeight)) + chrome);
    if (height != editor->height()) editor->resize(editor->width(), height);
    editor->verticalScrollBar()->setValue(0);
  });
  editor_ = editor;
  editorView_ = &view;
  auto* filter = new EditorFilter(this, editor);
  editorFilter_ = filter;
  editor->installEventFilter(filter);
  editor->show();
  editor->setFocus();
  view.viewport()->update();
}

void AnnotationTool::CloseEditor() {
  if (!editor_) return;
  closingEditor_ = true;
  QPlainTextEdit* editor = editor_;
  editor_ = nullptr;
  if (editorFilter_) static_cast<EditorFilter*>(editorFilter_.data())->tool = nullptr;
  editor->hide();
  editor->deleteLater();
  closingEditor_ = false;
}

void AnnotationTool::CommitEditor() {
  if (!editor_ || closingEditor_) return;
  QString text = editor_->toPlainText().trimmed();
  PageView* view = editorView_;
  QRectF rect = editorRect_;
  int editing = editing_;
  CloseEditor();
  if (text.isEmpty() || !view || view->Document() != document_ || !document_) return;
  ViewerControl* control = ControlOf(view);
  if (!control || !control->MayChangeDocument()) return;
  if (editing) {
    // The box grows to hold the new text; it does not shrink.
    QSizeF fitted = FittedTextSize(text, editorFontSize_);
    QRectF box = editingNote_ ? QRectF() : QRectF(rect.topLeft(), QSizeF(std::max(rect.width(), fitted.width()),
                                                                        std::max(rect.height(), fitted.height())));
    std::string error;
    if (AnnotationStore::SetContents(*document_, page_, editing, text, box, error)) Changed(*view, page_);
    else if (!error.empty()) control->ReportError(QString::fromStdString(error));
    return;
  }
  AnnotationDraft draft;
  draft.style = DefaultStyle();
  draft.author = control->userName;
  draft.contents = text;
  if (kind_ == Kind::Note) {
    draft.type = PDF_ANNOT_TEXT;
    draft.rect = QRectF(rect.topLeft(), QSizeF(20, 20));
  } else {
    draft.type = PDF_ANNOT_FREE_TEXT;
    draft.freeText = kind_ == Kind::Typewriter ? FreeTextKind::Typewriter
                    : kind_ == Kind::Textbox  ? FreeTextKind::Textbox
                                              : FreeTextKind::Callout;
    QSizeF fitted = FittedTextSize(text, draft.style.fontSize);
    if (kind_ == Kind::Textbox && rect.width() > 40) {
      draft.rect = rect;
      draft.rect.setHeight(std::max(rect.height(), fitted.height()));
    } else {
      draft.rect = QRectF(rect.topLeft(), fitted);
    }
    draft.calloutTip = calloutTip_;
  }
  std::string error;
  if (!AnnotationStore::Add(*document_, page_, draft, error)) {
    control->ReportError(QString::fromStdString(error));
    return;
  }
  Changed(*view, page_);
}

// --- drawing ---------------------------------------------------------------

void AnnotationTool::Paint(PageView& view, QPainter& painter) {
  if (view.Document() != document_ || page_ < 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(PageTransform(view, page_), true);
  AnnotationStyle style = DefaultStyle();
  QPen pen(style.color, style.width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  double pixel = 1 / std::max(0.01, view.PixelsPerPoint());
  if (drag_ == Drag::Draw) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (kind_) {
      case Kind::Highlight:
      case Kind::Underline:
      case Kind::Squiggly:
      case Kind::StrikeOut:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(style.color.red(), style.color.green(), style.color.blue(), 110));
        for (const QPolygonF& q : quads_) painter.drawPolygon(q);
        break;
      case Kind::Pencil: painter.drawPolyline(QPolygonF(QList<QPointF>(points_.begin(), points_.end()))); break;
      case Kind::Line:
      case Kind::Arrow: painter.drawLine(start_, end_); break;
      case Kind::Square:
      case Kind::Rectangle:
      case Kind::Cloudy: painter.drawRect(DraggedRect()); break;
      case Kind::Ellipse:
      case Kind::Circle: painter.drawEllipse(DraggedRect()); break;
      case Kind::Textbox:
      case Kind::Callout: {
        QPen dashed(style.color, pixel, Qt::DashLine);
        painter.setPen(dashed);
        if (kind_ == Kind::Textbox) painter.drawRect(Normalized(start_, end_));
        else painter.drawLine(start_, end_);
        break;
      }
      default: break;
    }
  }
  if (polylineOpen_ && !points_.empty()) {
    painter.setPen(pen);
    QPolygonF line(QList<QPointF>(points_.begin(), points_.end()));
    line << end_;
    painter.drawPolyline(line);
  }
  if (editor_ && kind_ == Kind::Callout) {
    painter.setPen(QPen(style.color, style.width));
    painter.drawLine(calloutTip_, editorRect_.topLeft());
  }
  // What the rubber is about to take, and the selected annotation.
  painter.setBrush(Qt::NoBrush);
  for (const AnnotationData& a : annotations_) {
    bool erasing = std::find(erased_.begin(), erased_.end(), a.object) != erased_.end();
    if (erasing) {
      painter.setPen(QPen(QColor(255, 0, 0), 2 * pixel, Qt::DashLine));
      painter.drawRect(a.rect);
    }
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

// --- tool tips -----------------------------------------------------------------

namespace {

class TipFilter : public QObject {
 public:
  explicit TipFilter(PageView* view) : QObject(view), view_(view) {}

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !view_->Document()) return false;
    auto* help = static_cast<QHelpEvent*>(e);
    QPointF point;
    int page = view_->PageAt(help->pos(), &point);
    if (page < 0) return false;
    double tolerance = 2 / std::max(0.01, view_->PixelsPerPoint());
    std::vector<AnnotationData> annotations = AnnotationStore::List(*view_->Document(), page);
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
      if (it->contents.isEmpty() || !Hits(*it, point, tolerance)) continue;
      QToolTip::showText(help->globalPos(), it->contents.left(2000), view_->viewport());
      return true;
    }
    QToolTip::hideText();
    return false;
  }

 private:
  PageView* view_;
};

}  // namespace

void ShowAnnotationTips(PageView& view) { view.viewport()->installEventFilter(new TipFilter(&view)); }

// --- the style menu ----------------------------------------------------------

bool ShowAnnotationMenu(ViewerControl& control, PageView& view, QPoint at) {
  PdfDocument* document = view.Document();
  if (!document) return false;
  QPointF point;
  int page = view.PageAt(at, &point);
  if (page < 0) return false;
  std::vector<AnnotationData> annotations = AnnotationStore::List(*document, page);
  double tolerance = 4 / std::max(0.01, view.PixelsPerPoint());
  const AnnotationData* hit = nullptr;
  for (auto it = annotations.rbegin(); it != annotations.rend() && !hit; ++it)
    if (Hits(*it, point, tolerance)) hit = &*it;
  if (!hit) return false;

  struct Choice {
    int field;  // a StyleField, or 0 for delete, -1 for another colour
    AnnotationStyle style;
  };
  std::vector<Choice> choices;
  QMenu menu(&view);
  const std::pair<const char*, QColor> colors[] = {
      {"ColorRed", QColor(255, 0, 0)},     {"ColorOrange", QColor(255, 128, 0)}, {"ColorYellow", QColor(255, 255, 0)},
      {"ColorGreen", QColor(0, 160, 0)},   {"ColorBlue", QColor(0, 0, 255)},     {"ColorBlack", QColor(0, 0, 0)},
  };
  auto add = [&](QMenu* into, const QString& text, int field, AnnotationStyle style) {
    into->addAction(text)->setData(static_cast<int>(choices.size()));
    choices.push_back({field, style});
  };
  AnnotationStyle base = hit->style;
  QMenu* colorMenu = menu.addMenu(control.Text("AnnotColor"));
  for (const auto& [key, color] : colors) {
    AnnotationStyle s = base;
    s.color = color;
    add(colorMenu, control.Text(key), kStyleColor, s);
  }
  add(colorMenu, control.Text("ColorOther"), -1, base);
  bool lined = hit->type != PDF_ANNOT_TEXT && hit->type != PDF_ANNOT_HIGHLIGHT && hit->type != PDF_ANNOT_UNDERLINE &&
               hit->type != PDF_ANNOT_SQUIGGLY && hit->type != PDF_ANNOT_STRIKE_OUT;
  if (lined) {
    QMenu* widthMenu = menu.addMenu(control.Text("AnnotWidth"));
    for (float w : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f}) {
      AnnotationStyle s = base;
      s.width = w;
      add(widthMenu, QStringLiteral("%1 pt").arg(double(w)), kStyleWidth, s);
    }
  }
  QMenu* opacityMenu = menu.addMenu(control.Text("AnnotOpacity"));
  for (int percent : {100, 75, 50, 25}) {
    AnnotationStyle s = base;
    s.opacity = percent / 100.0f;
    add(opacityMenu, QStringLiteral("%1%").arg(percent), kStyleOpacity, s);
  }
  if (hit->hasFill) {
    QMenu* fillMenu = menu.addMenu(control.Text("AnnotFill"));
    AnnotationStyle none = base;
    none.fill = QColor();
    add(fillMenu, control.Text("FillNone"), kStyleFill, none);
    for (const auto& [key, color] : colors) {
      AnnotationStyle s = base;
      s.fill = color;
      add(fillMenu, control.Text(key), kStyleFill, s);
    }
  }
  if (hit->hasFontSize) {
    QMenu* sizeMenu = menu.addMenu(control.Text("AnnotFontSize"));
    for (int size : {8, 10, 12, 14, 18, 24, 36}) {
      AnnotationStyle s = base;
      s.fontSize = float(size);
      add(sizeMenu, QString::number(size), kStyleFontSize, s);
    }
  }
  menu.addSeparator();
  add(&menu, control.Text("AnnotDelete"), 0, base);

  // The test responder sees every choice as "menu/item", one per line,
  // and answers with the number of one, from 1.
  int chosen = -1;
  QStringList captions;
  std::function<void(QMenu*, const QString&)> collect = [&](QMenu* m, const QString& prefix) {
    for (QAction* a : m->actions()) {
      if (a->menu()) collect(a->menu(), prefix + a->menu()->title() + '/');
      else if (!a->isSeparator()) captions << prefix + a->text();
    }
  };
  collect(&menu, QString());
  bool accepted = false;
  QString answer;
  if (AskResponder("annotationmenu", captions.join('\n'), accepted, answer)) {
    int index = accepted ? answer.toInt() : 0;
    if (index >= 1 && index <= static_cast<int>(choices.size())) {
      // Leaves come in the order they were added.
      chosen = index - 1;
    }
  } else if (QAction* a = menu.exec(view.viewport()->mapToGlobal(at))) {
    chosen = a->data().toInt();
  }
  // The document may have been closed while the menu was open.
  if (chosen < 0 || chosen >= static_cast<int>(choices.size()) || view.Document() != document) return true;
  Choice choice = choices[chosen];
  if (choice.field == -1) {
    QString typed;
    if (AskResponder("color", base.color.name(), accepted, typed)) {
      if (!accepted) return true;
      choice.style.color = QColor(typed);
    } else {
      choice.style.color = QColorDialog::getColor(base.color, &view);
    }
    if (!choice.style.color.isValid() || view.Document() != document) return true;
    choice.field = kStyleColor;
  }
  if (!control.MayChangeDocument()) return true;
  // A larger font needs a larger text box; the box does not shrink.
  QRectF box;
  if (choice.field == kStyleFontSize && hit->type == PDF_ANNOT_FREE_TEXT) {
    QRectF old = hit->box.isEmpty() ? hit->rect : hit->box;
    QSizeF fitted = FittedTextSize(hit->contents, choice.style.fontSize);
    if (fitted.width() > old.width() || fitted.height() > old.height())
      box = QRectF(old.topLeft(), QSizeF(std::max(old.width(), fitted.width()), std::max(old.height(), fitted.height())));
  }
  std::string error;
  bool ok = choice.field == 0
                ? AnnotationStore::Remove(*document, page, {hit->object}, error)
                : AnnotationStore::Restyle(*document, page, hit->object, choice.style, choice.field, error, box);
  if (ok) control.DocumentChanged(page);
  else if (!error.empty()) control.ReportError(QString::fromStdString(error));
  return true;
}

}  // namespace viewer
