// The side panel beside the pages: bookmarks (the outline), page
// thumbnails, layers and attachments, one at a time.
#pragma once
#include <QStackedWidget>
#include <QTimer>
#include <memory>

class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace viewer {

class Language;
class PdfDocument;

class SidePanel : public QStackedWidget {
  Q_OBJECT
 public:
  enum Panel { Bookmarks, Pages, Layers, Attachments, None = -1 };
  // The panel of a name as the program gives it ("Bookmarks", "Pages",
  // "Layer", "Attachments"; case does not matter), or None.
  static Panel PanelOf(const QString& name);

  SidePanel(QWidget* parent, const Language& language);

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

  const Language& language_;
  std::shared_ptr<PdfDocument> document_;
  QTreeWidget* outline_;
  QListWidget* thumbnails_;
  QTreeWidget* layers_;
  QTreeWidget* attachments_;
  QTimer thumbnailTimer_;
  bool fillingLayers_ = false;
};

}  // namespace viewer
