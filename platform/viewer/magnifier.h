// Looking closer: the round "Magnifier" that follows the pointer, the
// "Loupe Tool" with a window of its own, and the zoom tools that zoom about
// a click or to a dragged rectangle.
#pragma once
#include <QImage>
#include <QPointer>
#include <memory>

#include "viewer_tool.h"

class QLabel;

namespace viewer {

// The part of the page under a viewport point, rendered sharp at `factor`
// times the view's zoom: `size` logical pixels, in device pixels of the
// viewport. Null off the pages.
QImage RenderMagnified(PageView& view, QPoint at, QSize size, double factor);

class MagnifierTool : public ViewerTool {
 public:
  static constexpr int kSizes[] = {140, 200, 280};
  static constexpr double kFactors[] = {2, 3, 4};

  QString Name() const override { return QStringLiteral("Magnifier"); }
  Qt::CursorShape Cursor() const override { return Qt::CrossCursor; }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  void DocumentChanged() override { glass_ = QImage(); }
  bool TakesRightClick() const override { return true; }
  int Diameter() const { return kSizes[size_]; }
  double Factor() const { return kFactors[factor_]; }

 private:
  void Follow(PageView& view, QPoint at);
  QRect GlassRect() const;

  // Hides the glass when the pointer leaves the pages' window.
  std::unique_ptr<QObject> leaveWatch_;
  int size_ = 1;
  int factor_ = 0;
  QPoint at_;
  QImage glass_;
};

class LoupeTool : public ViewerTool {
 public:
  LoupeTool() = default;
  LoupeTool(const LoupeTool&) = delete;
  LoupeTool& operator=(const LoupeTool&) = delete;
  ~LoupeTool() override;
  QString Name() const override { return QStringLiteral("Loupe Tool"); }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void DocumentChanged() override;
  void Retired() override;
  QWidget* Window() const;

 private:
  void Follow(PageView& view, QPoint at);

  QPointer<QLabel> window_;
  int factor_ = 0;
};

class ZoomTool : public ViewerTool {
 public:
  explicit ZoomTool(bool in) : in_(in) {}
  QString Name() const override { return in_ ? QStringLiteral("ZoomIn Tool") : QStringLiteral("ZoomOut Tool"); }
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  void DocumentChanged() override { dragging_ = false; }

 private:
  bool in_;
  bool dragging_ = false;
  QPoint start_, end_;
};

}  // namespace viewer
