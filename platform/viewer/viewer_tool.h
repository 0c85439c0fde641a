// The mouse tools of the view. The view hands mouse input and painting to
// the current tool; tools that finish one action (a snapshot, say) report
// it through ToolFinished so the control can raise its event.
#pragma once
#include <QPoint>
#include <QString>
#include <memory>

class QMouseEvent;
class QPainter;

namespace viewer {

class PageView;

class ViewerTool {
 public:
  virtual ~ViewerTool() = default;
  virtual QString Name() const = 0;
  virtual void MousePress(PageView&, QMouseEvent*) {}
  virtual void MouseMove(PageView&, QMouseEvent*) {}
  virtual void MouseRelease(PageView&, QMouseEvent*) {}
  virtual void Paint(PageView&, QPainter&) {}
  // One-shot tools end after one action; the control then raises event 15.
  virtual bool OneShot() const { return false; }
};

// Drags the pages around; a click on a link follows it.
class HandTool : public ViewerTool {
 public:
  QString Name() const override { return QStringLiteral("Hand Tool"); }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;

 private:
  QPoint last_;
  QPoint start_;
  bool dragging_ = false;
};

// The tool of a name as the control's tool property names it, or null for
// a tool that has no mouse behaviour of its own yet.
std::unique_ptr<ViewerTool> MakeTool(const QString& name);

}  // namespace viewer
