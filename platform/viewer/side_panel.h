// The side panel beside the pages: bookmarks (the outline), page
// thumbnails, layers and attachments, one at a time.
#pragma once
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <unordered_map>

#include "cache_budget.h"

class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace viewer {

class Language;
class PdfDocument;

class SidePanel : public QStackedWidget, public CacheBudget::Owner {
  Q_OBJECT
 public:
  enum Panel { Bookmarks, Pages, Layers, Attachments, None = -1 };
  // The panel of a name as the program gives it ("Bookmarks", "Pages",
  // "Layer", "Attachments"; case does not matter), or None.
  static Panel PanelOf(const QString& name);

  SidePanel(QWidget* parent, const Language& language);
  ~SidePanel() override;

  void SetDocument(std::shared_ptr<PdfDocument> document);
  // Shows a panel; showing the panel already shown hides the side panel.
  void Toggle(Panel panel);
  void ShowPanel(Panel panel);
  bool HasOutline() const;
  void SetCurrentPage(int page);
  // A page's content changed (-1: any page): its thumbnail is drawn again.
  void PageChanged(int page);
  // The language file changed: headings and empty lines take its texts.
  void Retranslate();
  // Thumbnails count against this budget (the page view's), as the
  // document `id` of its pages.
  void SetCacheBudget(std::shared_ptr<CacheBudget> budget, uint64_t id);
  void DropCached(uint64_t ticket) override;

 signals:
  void PageChosen(int page);
  void LayersChanged();
  void AttachmentWanted(int index, QString name);

 private:
  void FillOutline();
  void FillThumbnails();
  void FillLayers();
  void RefreshLayerStates();
  void FillAttachments();
  void RenderVisibleThumbnails();
  // One greyed line that says the panel has nothing to show.
  void SayEmpty(QTreeWidget* panel, const char* textKey);
  void ThumbnailDrawn(int page, int generation, QImage image);
  void ForgetThumbnail(int page);

  const Language& language_;
  std::shared_ptr<PdfDocument> document_;
  QTreeWidget* outline_;
  QListWidget* thumbnails_;
  QTreeWidget* layers_;
  QTreeWidget* attachments_;
  QTimer thumbnailTimer_;
  // Thumbnails are drawn on a thread of their own, one at a time; results
  // of an older generation (another document, a changed page) are dropped.
  QThreadPool thumbnailThread_;
  int generation_ = 0;
  std::shared_ptr<CacheBudget> budget_;
  uint64_t budgetId_ = 0;
  std::unordered_map<uint64_t, int> thumbnailTickets_;  // ticket -> page
  bool fillingLayers_ = false;
};

}  // namespace viewer
