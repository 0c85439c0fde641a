// The annotation tools of the view: text markup over selected text, free
// text and notes, drawing, the rubber; and picking, moving, resizing and
// restyling annotations already on a page.
#pragma once
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "annotation_store.h"
#include "viewer_tool.h"

class QPlainTextEdit;

namespace viewer {

class ViewerControl;

class AnnotationTool : public ViewerTool {
  friend class EditorFilter;

 public:
  enum class Kind {
    Highlight, Underline, Squiggly, StrikeOut,
    Typewriter, Textbox, Callout, Note,
    Pencil, Line, Arrow, Polyline, Polygon, Square, Rectangle, Ellipse, Circle, Cloudy,
    Rubber,
  };

  AnnotationTool(Kind kind, QString name);
  AnnotationTool(const AnnotationTool&) = delete;
  AnnotationTool& operator=(const AnnotationTool&) = delete;
  ~AnnotationTool() override;

  QString Name() const override { return name_; }
  Qt::CursorShape Cursor() const override;
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  bool MouseDoubleClick(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  bool KeyPress(PageView& view, QKeyEvent* event) override;
  void DocumentChanged() override;
  void AnnotationsChanged() override;

  // Another tool takes over: typed text is taken (a moment later: Esc may
  // still drop it), a shape under way dropped.
  void Retired() override;

  // The style a new annotation of this tool gets.
  AnnotationStyle DefaultStyle() const;

 private:
  enum class Drag { None, Draw, Move, Resize, Erase };
  bool IsMarkup() const;
  void Reload(PageView& view, int page);
  int HitTest(PageView& view, QPointF pointInPage) const;  // index into annotations_, -1 for none
  int HandleAt(PageView& view, QPoint viewportPoint) const;
  void SelectText(QPointF to);  // callers repaint
  void DropTextPage();
  void Commit(PageView& view);
  void FinishPolyline(PageView& view);
  // A new text, or the text of an annotation already there.
  void OpenEditor(PageView& view, const AnnotationData* existing = nullptr);
  void CommitEditor();
  void CloseEditor();
  void Erase(PageView& view, QPointF pointInPage);
  void Changed(PageView& view, int page);
  QRectF DraggedRect() const;  // page points, of the drag so far
  QRectF PreviewBounds() const;  // what the drawing under way covers, page points
  QRectF MovedRect(Drag drag) const;  // the selected annotation's bounds as dragged

  Kind kind_;
  QString name_;
  PdfDocument* document_ = nullptr;  // of the page below, while working
  int page_ = -1;
  Drag drag_ = Drag::None;
  QPointF start_, end_;          // page points
  std::vector<QPointF> points_;  // pencil stroke, polyline vertices
  bool polylineOpen_ = false;
  // Text markup: the page's text layout and the quads selected so far.
  fz_context* ctx_ = nullptr;
  fz_stext_page* textPage_ = nullptr;
  std::vector<QPolygonF> quads_;
  // The annotations of page_ and the one selected.
  std::vector<AnnotationData> annotations_;
  int selected_ = 0;  // object number, 0 for none
  int handle_ = -1;   // the corner being dragged: 0 top left, 1 top right, 2 bottom right, 3 bottom left
  std::vector<int> erased_;
  // Free text and notes are typed into this editor over the page.
  QPointer<QPlainTextEdit> editor_;
  QPointer<PageView> editorView_;
  QPointer<QObject> editorFilter_;
  QRectF editorRect_;  // page points
  QPointF calloutTip_;
  int editing_ = 0;  // the annotation whose text is being edited, 0 for a new one
  bool editingNote_ = false;
  double editorFontSize_ = 12;
  bool closingEditor_ = false;
};

// The tool of an annotation tool name, or null.
std::unique_ptr<ViewerTool> MakeAnnotationTool(const QString& name);

// Resting the mouse on an annotation with text (a note, free text) shows
// its text as a tool tip.
void ShowAnnotationTips(PageView& view);

// A right click on an annotation: its style menu (colour, line width,
// opacity, fill, font size, delete). False when no annotation is there.
bool ShowAnnotationMenu(ViewerControl& control, PageView& view, QPoint viewportPoint);

}  // namespace viewer
