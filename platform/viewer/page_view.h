// The continuous page view: all pages one below the other, drawn from
// tiles the renderer makes in the background for what is on screen.
#pragma once
#include <QAbstractScrollArea>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <vector>

#include "tile_renderer.h"
#include "viewer_tool.h"

namespace viewer {

class PdfDocument;

enum class ZoomMode { ActualSize = 0, FitPage = 1, FitWidth = 2, Percent = 3 };

class PageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kGap = 8;
  static constexpr double kMinPercent = 3, kMaxPercent = 6400;

  explicit PageView(QWidget* parent = nullptr);
  ~PageView() override;

  void SetDocument(std::shared_ptr<PdfDocument> document);
  PdfDocument* Document() const { return document_.get(); }
  // The document's number in the renderer's caches and memory budget.
  uint64_t DocumentId() const { return documentId_; }
  bool HasDocument() const { return document_ != nullptr; }

  // Zoom: a mode, or a percentage (3 to 6400) for ZoomMode::Percent.
  void SetZoom(ZoomMode mode, double percent = 100);
  ZoomMode Mode() const { return mode_; }
  // The zoom in effect, in percent of actual size.
  double EffectivePercent() const;
  // Zooms by a factor keeping the document point under `anchor` (viewport
  // coordinates) in place.
  void ZoomBy(double factor, QPoint anchor);

  void SetRotation(int quarterTurns);
  int Rotation() const { return rotation_; }

  int CurrentPage() const;  // 0-based, -1 without a document
  void GoToPage(int page, double topInPage = 0);
  void SetSmoothScrolling(bool on) { smooth_ = on; }
  void SetWheelZoom(bool on) { wheelZoom_ = on; }
  void SetBackground(QColor color) { background_ = color; viewport()->update(); }

  // Which page a viewport point is on (-1 for none) and where, in page
  // points of the unrotated page as MuPDF counts them.
  int PageAt(QPoint viewportPoint, QPointF* pointInPage = nullptr) const;
  QRect PageRect(int page) const;  // viewport coordinates
  // The reverse of PageAt: a point of a page (unrotated page points) in
  // viewport coordinates.
  QPointF PageToViewport(int page, QPointF pointInPage) const;
  double PixelsPerPoint() const { return scale_; }

  // A page's content changed (-1: every page): it is drawn anew, showing
  // its old tiles until the new ones are there.
  void PageContentChanged(int page);

  void SetTool(std::unique_ptr<ViewerTool> tool);
  ViewerTool* Tool() const { return tool_.get(); }
  void ScrollBy(QPoint delta);
  // Painted over the pages whatever the tool (search hits, measurements).
  void AddOverlay(std::function<void(PageView&, QPainter&)> paint) { overlays_.push_back(std::move(paint)); }

  // Render state (for tests and benchmarks): tiles still to come for what
  // is on screen, and how many tiles the last paint drew sharp.
  int MissingTiles() const { return missing_; }
  int PaintedTiles() const { return painted_; }
  TileRenderer& Renderer() { return *renderer_; }
  // Repaints at once and asks for what is missing (headless use).
  void Refresh();

 signals:
  void ZoomChanged();
  void CurrentPageChanged(int page);
  void RotationChanged(int quarterTurns);
  void DoubleClicked(int page, QPointF pointInPage);
  void ContextMenuWanted(QPoint globalPos);
  void UndoWanted(bool redo);
  void LinkClicked(int page, QString uri);
  void ToolFinished(int page, QPointF pointInPage);
  void RenderFailed(QString message);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  double Scale() const;  // pixels per point
  QSizeF RotatedPageSize(int page) const;
  void Relayout(bool keepPosition = true);
  void UpdateScrollBars();
  void CheckCurrentPage();
  void DrawPage(QPainter& painter, int page, const QRect& target, std::vector<TileRenderer::Job>& wanted);

  std::shared_ptr<PdfDocument> document_;
  uint64_t documentId_ = 0;
  TileRenderer* renderer_;
  std::unique_ptr<ViewerTool> tool_;
  // The tool replaced last: a tool may be replaced from inside its own
  // mouse handler (event 15 resets the tool), so it lives on until the next change.
  std::unique_ptr<ViewerTool> retiredTool_;
  std::vector<std::function<void(PageView&, QPainter&)>> overlays_;
  ZoomMode mode_ = ZoomMode::FitWidth;
  double percent_ = 100;
  double scale_ = 1;
  int rotation_ = 0;
  bool smooth_ = true;
  bool wheelZoom_ = true;
  QColor background_{0x80, 0x80, 0x80};
  std::vector<QRect> layout_;  // page rectangles in document pixels
  QSize documentSize_;
  int requestedPage_ = -1;     // the page GoToPage chose, until the user scrolls
  int lastReportedPage_ = -1;
  bool scrollingToPage_ = false;
  int missing_ = 0;
  int painted_ = 0;
  QVariantAnimation scrollAnimation_;
};

}  // namespace viewer
