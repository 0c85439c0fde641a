// What every annotation tool shares: the page it works on, picking the
// annotations already there (a press on one selects and moves it, on a
// corner of the selected one resizes it, Delete removes it, a double click
// on free text or a note edits its text), and handing what it made to the
// host, which commits it as one undo step.
#pragma once
#include <QPen>
#include <QRectF>
#include <QString>
#include <vector>

#include "annotation_editor.h"
#include "annotation_store.h"
#include "viewer_tool.h"

namespace viewer {

class ToolHost;
struct AnnotationChange;

namespace annot {

constexpr int kClickDistance = 3;
constexpr int kHandle = 4;  // half the size of a corner handle, pixels
constexpr int kMaxPoints = 20000;

// Whether a page point picks an annotation (tolerance in page points).
bool Hits(const AnnotationData& a, QPointF p, double tolerance);
QRectF Normalized(QPointF a, QPointF b);
// A box that holds the text as typed: lines by their widths, in points.
QSizeF FittedTextSize(const QString& text, double fontSize);
// The style a tool gives what it makes (12-point text where there is any).
AnnotationStyle NewStyle(QColor color, float width = 2);

}  // namespace annot

class AnnotationTool : public ViewerTool {
 public:
  AnnotationTool(ToolHost& host, QString name, const AnnotationStyle& style);
  AnnotationTool(const AnnotationTool&) = delete;
  AnnotationTool& operator=(const AnnotationTool&) = delete;

  QString Name() const override { return name_; }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  bool MouseDoubleClick(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  bool KeyPress(PageView& view, QKeyEvent* event) override;
  void DocumentChanged() override;
  void AnnotationsChanged() override;
  // Another tool takes over: typed text is taken (a moment later: Esc may
  // still drop it), a drawing under way dropped.
  void Retired() override;

  // The style a new annotation of this tool gets.
  const AnnotationStyle& DefaultStyle() const { return style_; }

 protected:
  enum class Drag { None, Draw, Move, Resize, Erase };

  // What the kinds add to the shared behaviour.
  // False: a press never picks an annotation (it always draws or erases).
  virtual bool Picks() const { return true; }
  // False: a press on an annotation draws instead of moving it (its
  // selected corners still resize it).
  virtual bool Moves() const { return true; }
  // False: a double click does not open the text of free text or a note.
  virtual bool EditsText() const { return true; }
  // A drawing that goes on between presses (a polyline's vertices).
  virtual bool Open() const { return false; }
  // A press taken before any picking; true when used.
  virtual bool PressOpen(PageView&, int /*page*/, QPointF /*point*/) { return false; }
  // A drawing starts at a page point; returns how the drag goes on.
  virtual Drag BeginDraw(PageView&, int /*page*/, QPointF /*point*/) { return Drag::Draw; }
  // The mouse moves while drawing, to `point` (end_ still the last one).
  virtual void DrawTo(PageView&, QPointF /*point*/) {}
  // What the drawing under way covers, page points (null for nothing).
  virtual QRectF DrawBounds() const;
  // Paints the drawing under way, in page points; pen and no brush set.
  virtual void PaintDrawing(PageView&, QPainter&, const QPen&, double /*pixel*/) const {}
  // The button went up after a drawing (or erasing) drag.
  virtual void EndDraw(PageView&, Drag) {}
  // A double click or a key, before the shared ones; true when used.
  virtual bool DoubleClickOpen(PageView&) { return false; }
  virtual bool KeyOpen(PageView&, QKeyEvent*) { return false; }
  // Drops the drawing under way.
  virtual void Reset() {}

  // Hands a change of page_ to the host; true when made (the page's
  // annotations are read again).
  bool Submit(PageView& view, const AnnotationChange& change);
  // The text of free text or a note typed into the editor over the page,
  // at `rect` (page points); `taken` gets what was typed.
  void OpenEditor(PageView& view, const QRectF& rect, const AnnotationStyle& style, bool note, const QString& text,
                  AnnotationEditor::Taken taken);
  // Whether a drag from start_ to end_ moved more than a click.
  bool Dragged(const PageView& view) const;
  // The index in annotations_ of the one at a page point, -1 for none.
  int HitTest(PageView& view, QPointF pointInPage) const;

  ToolHost& host_;
  PdfDocument* document_ = nullptr;  // of the page below, while working
  int page_ = -1;
  Drag drag_ = Drag::None;
  QPointF start_, end_;  // page points
  std::vector<AnnotationData> annotations_;  // of page_
  AnnotationEditor editor_;

 private:
  void Reload(PageView& view, int page);
  int HandleAt(PageView& view, QPoint viewportPoint) const;
  QRectF PreviewBounds() const;
  QRectF MovedRect(Drag drag) const;  // the selected annotation's bounds as dragged
  void EditText(PageView& view, const AnnotationData& existing);
  void EndMove(PageView& view, Drag drag);

  QString name_;
  AnnotationStyle style_;
  int selected_ = 0;  // object number, 0 for none
  int handle_ = -1;   // the corner being dragged: 0 top left, 1 top right, 2 bottom right, 3 bottom left
};

}  // namespace viewer
