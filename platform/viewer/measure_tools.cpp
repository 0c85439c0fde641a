/*
 * Runs the interactive measuring tools and the measuring state they share in one control. A
 * MeasureTool gathers page points on one page, snapped to the drawing's line ends through
 * Measurements::Snap, and paints the path with a live figure. Finish hands the points either to a
 * pending calibration or to Measurements::Add, which writes the annotation. Measurements keeps the
 * scale of the open document and reads the file's own scale only when it is first needed. It
 * remembers scales chosen this session by file path and caches each page's measurement labels and
 * drawing segments, which its overlay uses to paint labels over the view. Every dialog is first
 * offered to the test responder.
 */
#include "measure_tools.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "annotation_tools.h"
#include "language.h"
#include "page_view.h"
#include "responder.h"
#include "tool_host.h"

namespace viewer {
namespace {

// A press and release at most 3 pixels apart (Manhattan distance) count as a click, not a drag.
constexpr int kClickDistance = 3;
// The snap radius is set in screen pixels and divided by the view's pixels per point. At 2 pixels
// per point it reaches 4 page points.
constexpr double kSnapPixels = 8;
// Once this many points are fixed, further presses are ignored and Paint no longer appends the
// live point.
constexpr size_t kMaxPoints = 64;
const QColor kMeasureColor(217, 26, 26);

// If the test responder takes the dialog, its answer and its ok are used. Otherwise a Qt text
// dialog opens with `initial` filled in.
QString Ask(ToolHost& host, const char* dialog, const QString& prompt, const QString& initial, bool& ok) {
  QString answer;
  if (AskResponder(dialog, prompt, ok, answer)) return answer;
  return QInputDialog::getText(host.DialogParent(), host.Texts().Text("MeasureTitle"), prompt, QLineEdit::Normal,
                               initial, &ok);
}

}  // namespace

// The box is the text's bounds padded by 4 pixels left and right and 2 pixels top and bottom.
// `live` picks the translucent yellow fill used while drawing, not the white one.
void DrawMeasureLabel(QPainter& painter, QPointF at, const QString& text, bool live) {
  painter.save();
  QFont font = painter.font();
  font.setPointSizeF(9);
  font.setBold(true);
  painter.setFont(font);
  QRectF box = painter.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2);
  box.moveTopLeft(at + QPointF(8, 8));
  // Below and right of the point, unless that leaves the view: then on the
  // other side, so that a figure at the window's edge stays readable.
  const QRectF view = painter.window();
  if (box.right() > view.right()) box.moveRight(at.x() - 8);
  if (box.bottom() > view.bottom()) box.moveBottom(at.y() - 8);
  // The left and top clamps run last, so a box that is wider or taller than the view keeps its
  // text's start visible.
  if (box.left() < view.left()) box.moveLeft(view.left());
  if (box.top() < view.top()) box.moveTop(view.top());
  painter.setPen(QPen(kMeasureColor, 1));
  painter.setBrush(live ? QColor(255, 255, 225, 235) : QColor(255, 255, 255));
  painter.drawRect(box);
  painter.setPen(kMeasureColor.darker(130));
  painter.drawText(box, Qt::AlignCenter, text);
  painter.restore();
}

// --- per control -----------------------------------------------------------

Measurements::Measurements(ToolHost& host, QObject* parent) : QObject(parent), host_(host) {
  // The view keeps the overlay lambda, which may outlive this object; the QPointer turns the call
  // into a no-op once the object is gone.
  QPointer<Measurements> self(this);
  host.View().AddOverlay([self](PageView& v, QPainter& p) {
    if (self) self->PaintLabels(v, p);
  });
  SetDocument(host.Document());
}

void Measurements::SetDocument(std::shared_ptr<PdfDocument> document) {
  document_ = std::move(document);
  labels_.clear();
  segments_.clear();
  calibrating_ = false;
  scale_ = MeasureScale();
  fromFile_ = false;
  // Without a document, or with a scale chosen this session, there is nothing to read. Only a file
  // without a chosen scale defers reading to ReadScale.
  scaleRead_ = true;
  if (!document_) return;
  auto chosen = chosen_.find(document_->Path());
  if (chosen != chosen_.end()) scale_ = chosen->second;
  else scaleRead_ = false;  // the file's own scale is read when first wanted
}

// Const through mutable members, so Scale() and ScaleText() can load the scale lazily. scaleRead_
// is false only when SetDocument found a document, so document_ is set here.
void Measurements::ReadScale() const {
  if (scaleRead_) return;
  scaleRead_ = true;
  fromFile_ = DocumentScale(*document_, scale_);
}

const MeasureScale& Measurements::Scale() const {
  ReadScale();
  return scale_;
}

bool Measurements::ScaleFromFile() const {
  ReadScale();
  return fromFile_;
}

bool Measurements::SetRatio(const QString& text) {
  MeasureScale scale = Scale();
  QString error;
  if (!ParseRatio(text, scale, error)) {
    Refuse(host_.Texts().Text("MeasureBadRatio").arg(text.trimmed()));
    return false;
  }
  // The parsed ratio replaces the scale, but the number of decimals already in use is kept.
  scale.decimals = scale_.decimals;
  scale_ = scale;
  fromFile_ = false;
  // Keyed by path, so SetDocument restores this scale when the same file is opened again in this
  // session.
  if (document_) chosen_[document_->Path()] = scale_;
  host_.SetStatus(ScaleText());
  host_.View().viewport()->update();
  return true;
}

void Measurements::AskRatio() {
  bool ok = false;
  QString text = Ask(host_, "scale", host_.Texts().Text("MeasureAskRatio"), Scale().ratio, ok);
  if (ok) SetRatio(text);
}

void Measurements::FinishCalibration(double points) {
  calibrating_ = false;
  // The negated test also refuses NaN. Lines of half a point or less give no usable calibration.
  if (!(points > 0.5)) {
    Refuse(host_.Texts().Text("MeasureZeroLength"));
    return;
  }
  // The prompt shows what the drawn line measures at the current scale, for example "12.50 m",
  // next to the request for its real length.
  QString shown = MeasureLabel(MeasureKind::Distance, {QPointF(0, 0), QPointF(points, 0)}, Scale());
  bool ok = false;
  QString known = Ask(host_, "calibrate", host_.Texts().Text("MeasureAskLength").arg(shown), QString(), ok);
  if (!ok) return;
  MeasureScale scale;
  QString error;
  if (!Calibrate(points, known, scale_, scale, error)) {
    Refuse(host_.Texts().Text("MeasureBadLength").arg(known.trimmed()));
    return;
  }
  scale_ = scale;
  fromFile_ = false;
  if (document_) chosen_[document_->Path()] = scale_;
  host_.SetStatus(ScaleText());
  host_.View().viewport()->update();
}

// The figure is computed before anything else, so a read-only document still reports it.
// AddMeasurement may then replace it with the figure as stored.
void Measurements::Add(PageView&, int page, MeasureKind kind, const std::vector<QPointF>& points) {
  QString label = MeasureLabel(kind, points, Scale());
  // A document that may not change still tells its figure.
  if (!document_ || !host_.MayChangeDocument()) {
    host_.SetStatus(label);
    return;
  }
  std::string error;
  if (!AddMeasurement(*document_, page, kind, points, scale_, host_.UserName(), error, &label)) {
    host_.ReportError(QString::fromStdString(error));
    return;
  }
  host_.SetStatus(label);
  host_.DocumentChanged(page);
}

// Any negative page drops the cached labels of every page.
void Measurements::Forget(int page) {
  if (page < 0) labels_.clear();
  else labels_.erase(page);
}

QPointF Measurements::Snap(int page, QPointF point, double radius, bool* snapped) {
  if (snapped) *snapped = false;
  if (!document_ || page < 0) return point;
  auto it = segments_.find(page);
  // A page's segments are read once and kept until SetDocument. Forget does not clear them.
  if (it == segments_.end()) it = segments_.emplace(page, PageSegments(*document_, page)).first;
  QPointF at;
  if (!SnapPoint(it->second, point, radius, at)) return point;
  if (snapped) *snapped = true;
  return at;
}

QString Measurements::ScaleText() const {
  ReadScale();
  // An empty ratio is shown as "?". The text also says whether the scale came from the file.
  return host_.Texts()
      .Text(fromFile_ ? "MeasureScaleFromFile" : "MeasureScale")
      .arg(scale_.ratio.isEmpty() ? QStringLiteral("?") : scale_.ratio, scale_.unit);
}

void Measurements::Refuse(const QString& text) {
  host_.SetStatus(text);
  bool accepted = false;
  QString answer;
  // When the responder takes the "message" dialog, only the status line shows the refusal.
  if (AskResponder("message", text, accepted, answer)) return;
  QMessageBox::warning(host_.DialogParent(), host_.Texts().Text("MeasureTitle"), text);
}

// Labels are read from the file once per page and cached until Forget or SetDocument. Callers must
// have checked document_.
const std::vector<PageMeasurement>& Measurements::OnPage(int page) {
  auto it = labels_.find(page);
  if (it == labels_.end()) it = labels_.emplace(page, ReadMeasurements(*document_, page)).first;
  return it->second;
}

template <class Each>
void Measurements::ForVisible(PageView& view, Each each) {
  if (!document_ || view.Document() != document_.get()) return;
  QRect window = view.viewport()->rect();
  // The scan starts two pages before the current page. It skips pages above the viewport and stops
  // at the first page below it.
  for (int page = std::max(0, view.CurrentPage() - 2); page < document_->PageCount(); ++page) {
    QRect r = view.PageRect(page);
    if (r.top() > window.bottom()) break;
    if (r.bottom() < window.top()) continue;
    for (const PageMeasurement& m : OnPage(page))
      if (!m.points.empty()) each(page, m);
  }
}

void Measurements::PaintLabels(PageView& view, QPainter& painter) {
  // A measurement whose own drawing holds its figure shows that. Below
  // 100 % zoom that caption is smaller than a label: the label is laid over
  // it, from its top left corner on screen, to stay readable.
  const bool small = view.PixelsPerPoint() < 96.0 / 72.0;
  ForVisible(view, [&](int page, const PageMeasurement& m) {
    // Subtracting (8, 8) cancels the offset that DrawMeasureLabel adds, so the label's top left
    // sits on the caption's top left.
    if (!m.drawn) DrawMeasureLabel(painter, view.PageToViewport(page, m.anchor), m.label, false);
    else if (small)
      DrawMeasureLabel(painter, PageToViewportTransform(view, page).mapRect(m.caption).topLeft() - QPointF(8, 8), m.label,
                       false);
  });
}

QStringList Measurements::VisibleLabels(PageView& view) {
  QStringList labels;
  ForVisible(view, [&](int, const PageMeasurement& m) { labels << m.label; });
  return labels;
}

// --- the tools ---------------------------------------------------------------

QString MeasureTool::Name() const {
  switch (kind_) {
    case MeasureKind::Distance: return QStringLiteral("Distance Tool");
    case MeasureKind::Perimeter: return QStringLiteral("Perimeter Tool");
    case MeasureKind::Area: return QStringLiteral("Area Tool");
  }
  return {};
}

// Also serves as the reset for Escape, Finish and the start of a calibration.
void MeasureTool::DocumentChanged() {
  points_.clear();
  page_ = -1;
  hasLive_ = dragging_ = false;
}

// Maps a viewport pixel onto page_ through the inverted page transform, clamps it to the page so
// points off the page land on its edge, and then snaps it. snapped_ records the result of the last
// call for Paint.
QPointF MeasureTool::PagePoint(PageView& view, QPoint at, bool snap) {
  QPointF p = PageToViewportTransform(view, page_).inverted().map(QPointF(at));
  QSizeF size = view.Document() ? view.Document()->PageSize(page_) : QSizeF();
  p = QPointF(std::clamp(p.x(), 0.0, size.width()), std::clamp(p.y(), 0.0, size.height()));
  snapped_ = false;
  if (snap) p = host_.Measures().Snap(page_, p, kSnapPixels / view.PixelsPerPoint(), &snapped_);
  return p;
}

void MeasureTool::MousePress(PageView& view, QMouseEvent* event) {
  if (!view.Document()) return;
  if (event->button() == Qt::RightButton) {
    ShowMenu(view, event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  QPoint at = event->position().toPoint();
  if (points_.empty()) {
    // The page under the first press holds the whole measurement. Later points are mapped onto it
    // even when the mouse is over another page.
    page_ = view.PageAt(at);
    if (page_ < 0) return;
    points_.push_back(PagePoint(view, at, true));
    live_ = points_.back();
    hasLive_ = true;
    // Only the distance tool can be drawn by dragging.
    dragging_ = kind_ == MeasureKind::Distance;
    pressAt_ = at;
  } else if (points_.size() < kMaxPoints) {
    points_.push_back(PagePoint(view, at, true));
    // A distance finishes on its second point.
    if (kind_ == MeasureKind::Distance) Finish(view);
  }
  view.viewport()->update();
}

void MeasureTool::MouseMove(PageView& view, QMouseEvent* event) {
  if (points_.empty() || page_ < 0) return;
  live_ = PagePoint(view, event->position().toPoint(), true);
  hasLive_ = true;
  view.viewport()->update();
}

void MeasureTool::MouseRelease(PageView& view, QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  // A drag draws the distance; a click leaves its start for a second click.
  if ((event->position().toPoint() - pressAt_).manhattanLength() <= kClickDistance) return;
  points_.push_back(PagePoint(view, event->position().toPoint(), true));
  Finish(view);
}

bool MeasureTool::MouseDoubleClick(PageView& view, QMouseEvent* event) {
  // The presses of a double click have already added points; Finish merges the duplicates.
  if (event->button() != Qt::LeftButton || points_.empty()) return false;
  Finish(view);
  return true;
}

bool MeasureTool::KeyPress(PageView& view, QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (points_.empty()) return false;
      Finish(view);
      return true;
    case Qt::Key_Escape:
      if (points_.empty()) return false;
      DocumentChanged();
      view.viewport()->update();
      return true;
    case Qt::Key_Backspace:
      // The first point is never removed. The key is consumed even when nothing was removed.
      if (points_.size() > 1) points_.pop_back();
      view.viewport()->update();
      return true;
    default: return false;
  }
}

void MeasureTool::Finish(PageView& view) {
  // The points are copied and the tool reset before any dialog opens, so a dialog shown by
  // FinishCalibration or Add sees an idle tool.
  std::vector<QPointF> points = points_;
  int page = page_;
  DocumentChanged();
  view.viewport()->update();
  // Points clicked twice at the same place (a double click) count once.
  points.erase(std::unique(points.begin(), points.end(),
                           [](QPointF a, QPointF b) { return QLineF(a, b).length() < 0.01; }),
               points.end());
  if (page < 0) return;
  Measurements& measures = host_.Measures();
  // A calibration takes the length drawn, with whichever measuring tool.
  if (measures.Calibrating()) {
    // Fewer than two points give a length of 0, which FinishCalibration refuses.
    measures.FinishCalibration(points.size() >= 2 ? PathLength(points) : 0);
    return;
  }
  // An area needs 3 distinct points; a distance or perimeter needs 2.
  size_t need = kind_ == MeasureKind::Area ? 3 : 2;
  if (points.size() < need) return;
  measures.Add(view, page, kind_, points);
}

void MeasureTool::ShowMenu(PageView& view, QPoint at) {
  // On a measurement (or any annotation): its style menu.
  if (points_.empty() && ShowAnnotationMenu(host_, view, view.viewport()->mapFromGlobal(at))) return;
  const Language& texts = host_.Texts();
  QStringList items = {texts.Text("MeasureSetScale"), texts.Text("MeasureCalibrate")};
  if (kind_ != MeasureKind::Distance && !points_.empty()) items << texts.Text("MeasureFinish");
  int chosen = 0;
  bool accepted = false;
  QString answer;
  // The responder receives the captions one per line and answers a 1-based item number. A cancel
  // gives 0, which does nothing.
  if (AskResponder("contextmenu", items.join('\n'), accepted, answer)) {
    chosen = accepted ? answer.toInt() : 0;
  } else {
    QMenu menu(&view);
    // Item data starts at 1, so 0 means no choice. Item 3, Finish, exists only for a perimeter or
    // area that has points.
    for (int i = 0; i < items.size(); ++i) menu.addAction(items[i])->setData(i + 1);
    if (QAction* a = menu.exec(at)) chosen = a->data().toInt();
  }
  Measurements& measures = host_.Measures();
  switch (chosen) {
    case 1: measures.AskRatio(); break;
    case 2:
      // The drawing in progress is dropped, so the next line drawn becomes the calibration.
      DocumentChanged();
      measures.StartCalibration();
      host_.SetStatus(texts.Text("MeasureCalibrateHint"));
      break;
    case 3: Finish(view); break;
    default: break;
  }
}

void MeasureTool::Paint(PageView& view, QPainter& painter) {
  if (view.Document()) {
    Measurements& measures = host_.Measures();
    QString badge = measures.Calibrating() ? host_.Texts().Text("MeasureCalibrateHint") : measures.ScaleText();
    // The badge at the viewport's top left shows the scale in use, or the calibration hint while
    // calibrating.
    DrawMeasureLabel(painter, QPointF(0, 0), badge, false);
  }
  if (points_.empty() || page_ < 0) return;
  std::vector<QPointF> points = points_;
  // The point under the mouse is previewed as the last vertex.
  if (hasLive_ && (points.size() < kMaxPoints)) points.push_back(live_);
  QPolygonF onScreen;
  for (const QPointF& p : points) onScreen << view.PageToViewport(page_, p);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kMeasureColor, 2));
  if (kind_ == MeasureKind::Area && onScreen.size() > 2) {
    painter.setBrush(QColor(217, 26, 26, 40));
    painter.drawPolygon(onScreen);
  } else {
    painter.drawPolyline(onScreen);
  }
  painter.setBrush(Qt::white);
  for (const QPointF& p : onScreen) painter.drawRect(QRectF(p - QPointF(3, 3), QSizeF(6, 6)));
  // A green ring marks the live point when it snapped to the drawing.
  if (snapped_ && hasLive_) {
    painter.setPen(QPen(QColor(0, 160, 0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(onScreen.back(), 7, 7);
  }
  painter.restore();
  // The label shows the figure of the preview points, live point included, in the live style.
  DrawMeasureLabel(painter, onScreen.back(), MeasureLabel(kind_, points, host_.Measures().Scale()), true);
}

}  // namespace viewer
