// The mouse tools of the view. The view hands mouse input, keys and
// painting to the current tool; a tool reaches the control only through the
// ToolHost it was made with (a finished snapshot, copied text, a change of
// the document).
#pragma once
#include <QPoint>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>
#include <memory>
#include <vector>

#include "mupdf_hold.h"
#include "pdf_document.h"

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWidget;

namespace viewer {

class PageView;
class ToolHost;

class ViewerTool {
 public:
  virtual ~ViewerTool() = default;
  virtual QString Name() const = 0;
  virtual Qt::CursorShape Cursor() const { return Qt::CrossCursor; }
  virtual void MousePress(PageView&, QMouseEvent*) {}
  virtual void MouseMove(PageView&, QMouseEvent*) {}
  virtual void MouseRelease(PageView&, QMouseEvent*) {}
  // True when the tool used the double click; event 14 is then not raised.
  virtual bool MouseDoubleClick(PageView&, QMouseEvent*) { return false; }
  virtual void Paint(PageView&, QPainter&) {}
  // The view shows another document (or none): drop what refers to the old one.
  virtual void DocumentChanged() {}
  // Annotations changed outside the tool (undo, redo, the style menu).
  virtual void AnnotationsChanged() {}
  // True when the tool used the key.
  virtual bool KeyPress(PageView&, QKeyEvent*) { return false; }
  // One-shot tools end after one action; the control then raises event 15.
  virtual bool OneShot() const { return false; }
  // Another tool took over (this one may live on until the next change).
  virtual void Retired() {}
  // True when the right button belongs to the tool instead of the menu.
  virtual bool TakesRightClick() const { return false; }
  // True for the measuring tools (the scale shows while one is chosen).
  virtual bool Measures() const { return false; }
  // Text the tool has selected ("" for none), and putting it on the
  // clipboard (event 7 when there was some).
  virtual QString SelectedText() const { return {}; }
  virtual void CopySelection() {}
};

// The text layout of one page, read on a MuPDF context of its own (a clone
// of the base context, dropped after the page it holds).
class PageTextLayout {
 public:
  PageTextLayout() = default;
  PageTextLayout(const PageTextLayout&) = delete;
  PageTextLayout& operator=(const PageTextLayout&) = delete;
  ~PageTextLayout() { Reset(); }
  // Reads the layout of a page; false (and nothing held) when it cannot.
  bool Load(const PdfDocument& document, int page);
  void Reset();
  explicit operator bool() const { return static_cast<bool>(page_); }
  // The characters from a to b (page points, each moved onto its nearest
  // line) in reading order: their quads (at most `max`), and their text.
  std::vector<QPolygonF> Quads(QPointF a, QPointF b, int max) const;
  QString Text(QPointF a, QPointF b) const;

 private:
  ContextHold ctx_;
  StextPageHold page_;
};

// Drags the pages around; a click on a link follows it.
class HandTool : public ViewerTool {
 public:
  QString Name() const override { return QStringLiteral("Hand Tool"); }
  Qt::CursorShape Cursor() const override { return Qt::OpenHandCursor; }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;

 private:
  QPoint last_;
  QPoint start_;
  bool dragging_ = false;
};

// Dragging selects text of one page in reading order; Ctrl+C copies it.
class SelectTextTool : public ViewerTool {
 public:
  explicit SelectTextTool(ToolHost& host) : host_(host) {}
  QString Name() const override { return QStringLiteral("Select Text Tool"); }
  Qt::CursorShape Cursor() const override { return Qt::IBeamCursor; }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  bool KeyPress(PageView& view, QKeyEvent* event) override;
  void DocumentChanged() override;
  QString SelectedText() const override { return text_; }
  void CopySelection() override;

 private:
  void Select(PageView& view, QPoint to);

  ToolHost& host_;
  // The text layout of the page being selected on, read at the press.
  PageTextLayout layout_;
  const PdfDocument* document_ = nullptr;
  int page_ = -1;
  QPointF start_;
  bool dragging_ = false;
  std::vector<QPolygonF> quads_;  // page points
  QString text_;
};

// Dragging a rectangle puts that part of the page on the clipboard as a
// picture; then the tool has done its one action.
class SnapshotTool : public ViewerTool {
 public:
  explicit SnapshotTool(ToolHost& host) : host_(host) {}
  QString Name() const override { return QStringLiteral("Snapshot Tool"); }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  void DocumentChanged() override { dragging_ = false; }
  bool OneShot() const override { return true; }

 private:
  ToolHost& host_;
  QPoint start_, end_;
  bool dragging_ = false;
};

// A point of a page moved onto the text line nearest to it (tools that
// select text start and end their selections there).
fz_point SnapToNearestLine(fz_stext_page* text, fz_point p);

// Page points <-> viewport pixels for one page (its rotation included),
// also off the page.
QTransform PageToViewportTransform(const PageView& view, int page);

// The tool of a name as the control's tool property names it, or null for
// a tool that has no mouse behaviour of its own yet.
std::unique_ptr<ViewerTool> MakeTool(const QString& name, ToolHost& host);

}  // namespace viewer
