// The measuring tools ("Distance Tool", "Perimeter Tool", "Area Tool") and
// what they share per control: the scale of each document, the labels of
// the measurements on the visible pages (also those made by other
// programs) and the drawing's line ends to snap to.
#pragma once
#include <QObject>
#include <QTransform>
#include <map>
#include <memory>
#include <string>

#include "measure.h"
#include "viewer_tool.h"

namespace viewer {

class ToolHost;

class Measurements : public QObject {
  Q_OBJECT
 public:
  // The host's measuring state; its labels are drawn over the host's view.
  Measurements(ToolHost& host, QObject* parent);

  void SetDocument(std::shared_ptr<PdfDocument> document);
  const MeasureScale& Scale() const;
  bool ScaleFromFile() const;
  // Sets the scale of the open document from a ratio text; false (and the
  // reason shown) when the text is not one.
  bool SetRatio(const QString& text);
  // Asks for the ratio (dialog "scale").
  void AskRatio();
  // The next distance drawn is taken as a known length.
  void StartCalibration() { calibrating_ = true; }
  bool Calibrating() const { return calibrating_; }
  // Asks for the known length of a line of `points` (dialog "calibrate").
  void FinishCalibration(double points);
  // Annotations of a page changed (-1: of any page): labels are read anew.
  void Forget(int page);
  // Stores a finished measurement as an annotation (event 12).
  void Add(PageView& view, int page, MeasureKind kind, const std::vector<QPointF>& points);
  // Snaps a page point to the drawing within `radius` page points.
  QPointF Snap(int page, QPointF point, double radius, bool* snapped = nullptr);
  // A text for the status line: the scale in use and where it came from.
  QString ScaleText() const;
  // Shows a refusal (status line and a message).
  void Refuse(const QString& text);
  void PaintLabels(PageView& view, QPainter& painter);
  // The labels on the pages on screen, in page order.
  QStringList VisibleLabels(PageView& view);

 private:
  const std::vector<PageMeasurement>& OnPage(int page);
  // Calls `each` for every measurement on the pages on screen.
  template <class Each>
  void ForVisible(PageView& view, Each each);

  ToolHost& host_;
  std::shared_ptr<PdfDocument> document_;
  // The scale in use; a document's own scale (its first measurement or
  // viewport) is read only when a figure or the scale is first wanted, so
  // opening a document that is never measured reads nothing for it.
  void ReadScale() const;
  mutable MeasureScale scale_;
  mutable bool fromFile_ = false;
  mutable bool scaleRead_ = true;
  bool calibrating_ = false;
  std::map<std::string, MeasureScale> chosen_;  // scales set in this session, by file
  std::map<int, std::vector<PageMeasurement>> labels_;
  std::map<int, std::vector<QLineF>> segments_;
};

// Draws a label box with the text at a viewport point.
void DrawMeasureLabel(QPainter& painter, QPointF at, const QString& text, bool live);

class MeasureTool : public ViewerTool {
 public:
  MeasureTool(MeasureKind kind, ToolHost& host) : kind_(kind), host_(host) {}
  QString Name() const override;
  void MousePress(PageView& view, QMouseEvent* event) override;
  void MouseMove(PageView& view, QMouseEvent* event) override;
  void MouseRelease(PageView& view, QMouseEvent* event) override;
  bool MouseDoubleClick(PageView& view, QMouseEvent* event) override;
  void Paint(PageView& view, QPainter& painter) override;
  bool KeyPress(PageView& view, QKeyEvent* event) override;
  void DocumentChanged() override;
  bool TakesRightClick() const override { return true; }
  bool Measures() const override { return true; }

 private:
  QPointF PagePoint(PageView& view, QPoint at, bool snap);
  void Finish(PageView& view);
  void ShowMenu(PageView& view, QPoint at);

  MeasureKind kind_;
  ToolHost& host_;
  int page_ = -1;
  std::vector<QPointF> points_;  // fixed points (page points)
  QPointF live_;                 // the point under the mouse
  bool hasLive_ = false;
  bool snapped_ = false;
  bool dragging_ = false;
  QPoint pressAt_;
};

}  // namespace viewer
