/*
 * Shows one of four views at a time (an outline tree, a page-thumbnail list, a layer tree and an
 * attachment tree), and SetDocument refills all of them. Thumbnail items start blank. A
 * zero-interval single-shot timer runs RenderVisibleThumbnails, which queues each visible, undrawn
 * item onto a one-thread pool; results come back queued to ThumbnailDrawn, which drops those whose
 * generation no longer matches. Each drawn picture is charged to a shared cache budget under a
 * ticket; DropCached blanks it again when the budget takes it back. fillingLayers_ keeps check
 * states set by the code from being written back to the document.
 */
#include "side_panel.h"

#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "language.h"
#include "pdf_document.h"

namespace viewer {
namespace {

// Each thumbnail's frame; every picture is centred in it and charged as 120 × 150 × 4 = 72000
// bytes.
constexpr int kThumbWidth = 120, kThumbHeight = 150;
// false: blank, or being drawn (kPendingRole); true: drawn.
constexpr int kRenderedRole = Qt::UserRole + 1;
// True while a render of the item is queued or running, so RenderVisibleThumbnails does not queue
// it twice.
constexpr int kPendingRole = Qt::UserRole + 2;
// The budget ticket of the item's current picture; an invalid QVariant when none is charged.
constexpr int kTicketRole = Qt::UserRole + 3;

// Shown for undrawn items and used as the canvas that ThumbnailDrawn frames a picture on.
QPixmap BlankThumbnail() {
  QPixmap blank(kThumbWidth, kThumbHeight);
  blank.fill(Qt::transparent);
  return blank;
}

}  // namespace

// The name is trimmed and compared without case, and both "Layer" and "Layers" give Layers: "
// pages " gives Pages, anything unlisted gives None.
SidePanel::Panel SidePanel::PanelOf(const QString& name) {
  const std::pair<const char*, Panel> names[] = {
      {"Bookmarks", Bookmarks}, {"Pages", Pages}, {"Layer", Layers}, {"Layers", Layers}, {"Attachments", Attachments}};
  for (const auto& [n, panel] : names)
    if (name.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return panel;
  return None;
}

SidePanel::SidePanel(QWidget* parent, const Language& language) : QStackedWidget(parent), language_(language) {
  setObjectName(QStringLiteral("MorvaneCoreSidePanel"));
  // One thread, so thumbnails are drawn one after another.
  thumbnailThread_.setMaxThreadCount(1);
  outline_ = new QTreeWidget(this);
  outline_->setObjectName(QStringLiteral("Bookmarks"));
  outline_->setHeaderHidden(true);
  thumbnails_ = new QListWidget(this);
  thumbnails_->setObjectName(QStringLiteral("Pages"));
  thumbnails_->setViewMode(QListView::IconMode);
  thumbnails_->setFlow(QListView::TopToBottom);
  thumbnails_->setWrapping(false);
  thumbnails_->setMovement(QListView::Static);
  thumbnails_->setIconSize(QSize(kThumbWidth, kThumbHeight));
  thumbnails_->setUniformItemSizes(true);
  layers_ = new QTreeWidget(this);
  layers_->setObjectName(QStringLiteral("Layer"));
  attachments_ = new QTreeWidget(this);
  attachments_->setObjectName(QStringLiteral("Attachments"));
  attachments_->setRootIsDecorated(false);
  // Fills the layer and attachment trees too, so they hold their empty line before any document is
  // set.
  Retranslate();
  // The order of adding matches the Panel values (Bookmarks 0 to Attachments 3), because ShowPanel
  // passes a Panel straight to setCurrentIndex.
  for (QWidget* w : {static_cast<QWidget*>(outline_), static_cast<QWidget*>(thumbnails_),
                     static_cast<QWidget*>(layers_), static_cast<QWidget*>(attachments_)})
    addWidget(w);
  hide();

  // Outline items keep their page in UserRole; a negative page chooses nothing.
  auto choose = [this](QTreeWidgetItem* item) {
    int page = item->data(0, Qt::UserRole).toInt();
    if (page >= 0) emit PageChosen(page);
  };
  connect(outline_, &QTreeWidget::itemClicked, this, choose);
  connect(outline_, &QTreeWidget::itemActivated, this, choose);
  // The row is the page, since FillThumbnails makes one item per page in order.
  connect(thumbnails_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit PageChosen(thumbnails_->row(item)); });
  // With a zero interval, many scroll steps within one pass of the event loop lead to a single
  // render pass.
  thumbnailTimer_.setSingleShot(true);
  thumbnailTimer_.setInterval(0);
  connect(&thumbnailTimer_, &QTimer::timeout, this, &SidePanel::RenderVisibleThumbnails);
  connect(thumbnails_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { thumbnailTimer_.start(); });
  // fillingLayers_ is set while the code itself sets check states, which also fire itemChanged.
  connect(layers_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    if (fillingLayers_ || !document_) return;
    int index = item->data(0, Qt::UserRole).toInt();
    document_->SetLayerOn(index, item->checkState(0) == Qt::Checked);
    // Radio groups switch their neighbours off. The items stay: Qt is still
    // inside this item's own change.
    RefreshLayerStates();
    // A layer change alters what pages show, so every thumbnail counts as undrawn.
    for (int i = 0; i < thumbnails_->count(); ++i) thumbnails_->item(i)->setData(kRenderedRole, false);
    thumbnailTimer_.start();
    emit LayersChanged();
  });
  connect(attachments_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    // Attachment lines keep their index in UserRole + 1; the empty line keeps -1 and so asks for
    // nothing.
    int index = item->data(0, Qt::UserRole + 1).toInt();
    if (index >= 0) emit AttachmentWanted(index, item->data(0, Qt::UserRole).toString());
  });
}

SidePanel::~SidePanel() {
  // Queued renders are dropped; the running one, which uses this object, is waited for before the
  // object goes.
  thumbnailThread_.clear();
  thumbnailThread_.waitForDone();
  if (budget_) budget_->Unregister(this);
}

void SidePanel::SetCacheBudget(std::shared_ptr<CacheBudget> budget, uint64_t id) {
  budget_ = std::move(budget);
  budgetId_ = id;
}

// Tickets no longer in the map, already released by ForgetThumbnail or SetDocument, are ignored.
void SidePanel::DropCached(uint64_t ticket) {
  // Any thread may be here; the pictures belong to this one.
  QMetaObject::invokeMethod(
      this,
      [this, ticket] {
        auto found = thumbnailTickets_.find(ticket);
        if (found == thumbnailTickets_.end()) return;
        int page = found->second;
        thumbnailTickets_.erase(found);
        // The list may have been refilled with fewer pages since the ticket was charged.
        if (page < thumbnails_->count()) {
          QListWidgetItem* item = thumbnails_->item(page);
          item->setData(kTicketRole, QVariant());
          item->setIcon(QIcon(BlankThumbnail()));
          item->setData(kRenderedRole, false);
        }
      },
      Qt::QueuedConnection);
}

// Releases the item's ticket from both the map and the budget, so a page never holds two tickets.
void SidePanel::ForgetThumbnail(int page) {
  QListWidgetItem* item = thumbnails_->item(page);
  QVariant ticket = item->data(kTicketRole);
  if (ticket.isValid()) {
    thumbnailTickets_.erase(ticket.toULongLong());
    if (budget_) budget_->Release(ticket.toULongLong());
    item->setData(kTicketRole, QVariant());
  }
}

void SidePanel::SetDocument(std::shared_ptr<PdfDocument> document) {
  // Renders already running for the old document are dropped in ThumbnailDrawn by this generation;
  // queued ones are cleared.
  ++generation_;
  thumbnailThread_.clear();
  for (auto& [ticket, page] : thumbnailTickets_)
    if (budget_) budget_->Release(ticket);
  thumbnailTickets_.clear();
  document_ = std::move(document);
  FillOutline();
  FillThumbnails();
  FillLayers();
  FillAttachments();
  // Without a document the panel hides, and ShowPanel will not show it again.
  if (!document_) hide();
}

bool SidePanel::HasOutline() const { return outline_->topLevelItemCount() > 0; }

void SidePanel::Toggle(Panel panel) {
  if (panel == None) return;
  if (isVisible() && currentIndex() == panel) {
    hide();
    return;
  }
  ShowPanel(panel);
}

void SidePanel::ShowPanel(Panel panel) {
  if (panel == None || !document_) return;
  setCurrentIndex(panel);
  show();
  // The visible thumbnails are rendered once the widget is shown.
  if (panel == Pages) thumbnailTimer_.start();
}

void SidePanel::SetCurrentPage(int page) {
  if (page < 0 || page >= thumbnails_->count()) return;
  QSignalBlocker block(thumbnails_);
  thumbnails_->setCurrentRow(page);
}

void SidePanel::FillOutline() {
  outline_->clear();
  if (!document_) return;
  std::vector<QTreeWidgetItem*> parents;
  for (const OutlineEntry& e : document_->Outline()) {
    // parents is the chain of open ancestors: for levels 0, 1, 1, 0 the second and third entries
    // become children of the first, and the fourth is cut back to top level.
    parents.resize(std::min<size_t>(parents.size(), e.level));
    auto* item = parents.empty() ? new QTreeWidgetItem(outline_) : new QTreeWidgetItem(parents.back());
    item->setText(0, e.title);
    item->setData(0, Qt::UserRole, e.page);
    parents.push_back(item);
  }
  outline_->expandToDepth(0);
}

void SidePanel::PageChanged(int page) {
  // A page below zero marks every thumbnail.
  ++generation_;  // pictures under way show the page as it was
  for (int i = 0; i < thumbnails_->count(); ++i)
    if (page < 0 || i == page) {
      thumbnails_->item(i)->setData(kRenderedRole, false);
      // Clearing the pending flag lets the page be queued again at once; the older render's result
      // fails the generation check.
      thumbnails_->item(i)->setData(kPendingRole, false);
    }
  thumbnailTimer_.start();
}

void SidePanel::FillThumbnails() {
  thumbnails_->clear();
  if (!document_) return;
  QPixmap blank = BlankThumbnail();
  // Items are cheap; their pictures come when they scroll into view.
  for (int i = 0; i < document_->PageCount(); ++i) {
    auto* item = new QListWidgetItem(QIcon(blank), QString::number(i + 1), thumbnails_);
    item->setData(kRenderedRole, false);
    item->setTextAlignment(Qt::AlignHCenter);
  }
}

void SidePanel::RenderVisibleThumbnails() {
  // Nothing is drawn while the list is hidden; ShowPanel(Pages) starts the timer again.
  if (!document_ || !thumbnails_->isVisible()) return;
  QRect area = thumbnails_->viewport()->rect();
  for (int i = 0; i < thumbnails_->count(); ++i) {
    QListWidgetItem* item = thumbnails_->item(i);
    if (item->data(kRenderedRole).toBool() || item->data(kPendingRole).toBool() ||
        !thumbnails_->visualItemRect(item).intersects(area))
      continue;
    item->setData(kPendingRole, true);
    // Drawn away from the window's thread: a heavy page takes a while.
    std::shared_ptr<PdfDocument> document = document_;
    int generation = generation_;
    thumbnailThread_.start([this, document, generation, i] {
      QSizeF size = document->PageSize(i);
      // Fits the page while keeping its shape: 612 × 792 points gives min(0.196, 0.189) = 0.189,
      // about 116 × 150 pixels.
      float scale = static_cast<float>(std::min(kThumbWidth / size.width(), kThumbHeight / size.height()));
      QImage image;
      // Without a context the image stays null, but the result is still delivered so the pending
      // flag is cleared.
      if (ContextHold ctx = MupdfContext::Instance().Clone()) {
        image = document->Render(ctx.get(), i, scale, 0, QRect(QPoint(), (size * scale).toSize()), nullptr);
        document->ChargeNewLists(ctx.get());
      }
      // The panel waits for this thread before it goes.
      QMetaObject::invokeMethod(
          this, [this, i, generation, image] { ThumbnailDrawn(i, generation, image); }, Qt::QueuedConnection);
    });
  }
}

void SidePanel::ThumbnailDrawn(int page, int generation, QImage image) {
  if (page >= thumbnails_->count()) return;
  QListWidgetItem* item = thumbnails_->item(page);
  // A stale picture is thrown away, and an item still undrawn is queued again.
  if (generation != generation_) {
    // Drawn from an older state: ask again if still wanted.
    if (!item->data(kRenderedRole).toBool()) {
      item->setData(kPendingRole, false);
      thumbnailTimer_.start();
    }
    return;
  }
  item->setData(kPendingRole, false);
  QPixmap framed = BlankThumbnail();
  QPainter painter(&framed);
  // A 116-pixel-wide picture starts at x = 2.
  QPoint at((kThumbWidth - image.width()) / 2, (kThumbHeight - image.height()) / 2);
  painter.drawImage(at, image);
  painter.setPen(Qt::gray);
  // Shrunk by one pixel so the grey frame lies on the picture's own edge.
  painter.drawRect(QRect(at, image.size()).adjusted(0, 0, -1, -1));
  painter.end();
  ForgetThumbnail(page);
  item->setIcon(QIcon(framed));
  item->setData(kRenderedRole, true);
  if (budget_) {
    uint64_t ticket = budget_->NewTicket();
    item->setData(kTicketRole, QVariant::fromValue<qulonglong>(ticket));
    thumbnailTickets_[ticket] = page;
    budget_->Charge(this, ticket, budgetId_, page, size_t(kThumbWidth) * kThumbHeight * 4);
  }
}

void SidePanel::FillLayers() {
  fillingLayers_ = true;
  layers_->clear();
  if (document_) {
    std::vector<QTreeWidgetItem*> parents;
    std::vector<LayerEntry> entries = document_->Layers();
    for (size_t i = 0; i < entries.size(); ++i) {
      const LayerEntry& e = entries[i];
      // The same ancestor chain as in FillOutline, by depth.
      parents.resize(std::min<size_t>(parents.size(), e.depth));
      auto* item = parents.empty() ? new QTreeWidgetItem(layers_) : new QTreeWidgetItem(parents.back());
      item->setText(0, e.text);
      // The index into Layers(), used by SetLayerOn and RefreshLayerStates.
      item->setData(0, Qt::UserRole, static_cast<int>(i));
      if (e.checkable) {
        item->setCheckState(0, e.on ? Qt::Checked : Qt::Unchecked);
        // Locked layers show their state but cannot be switched.
        if (e.locked) item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
      }
      parents.push_back(item);
    }
    layers_->expandAll();
  }
  if (layers_->topLevelItemCount() == 0) SayEmpty(layers_, "PanelNoLayers");
  fillingLayers_ = false;
}

void SidePanel::Retranslate() {
  layers_->setHeaderLabel(language_.Text("PanelLayers"));
  attachments_->setHeaderLabel(language_.Text("PanelAttachments"));
  // Refilled so the empty lines take the new language's text.
  FillLayers();
  FillAttachments();
}

void SidePanel::SayEmpty(QTreeWidget* panel, const char* textKey) {
  auto* item = new QTreeWidgetItem(panel);
  item->setText(0, language_.Text(textKey));
  item->setData(0, Qt::UserRole + 1, -1);
  // No flags: the line cannot be selected, checked or activated, and is drawn greyed.
  item->setFlags(Qt::NoItemFlags);
}

void SidePanel::RefreshLayerStates() {
  if (!document_) return;
  fillingLayers_ = true;
  std::vector<LayerEntry> entries = document_->Layers();
  // Only check states change; indexes past the current entries are left alone.
  for (QTreeWidgetItemIterator it(layers_); *it; ++it) {
    size_t index = static_cast<size_t>((*it)->data(0, Qt::UserRole).toInt());
    if (index < entries.size() && entries[index].checkable)
      (*it)->setCheckState(0, entries[index].on ? Qt::Checked : Qt::Unchecked);
  }
  fillingLayers_ = false;
}

void SidePanel::FillAttachments() {
  attachments_->clear();
  if (document_) {
    int index = 0;
    for (const AttachmentEntry& e : document_->Attachments()) {
      // A negative size is unknown and shows the name alone; otherwise for example "a.txt (120
      // bytes)".
      QString text = e.size >= 0 ? QStringLiteral("%1 (%2 bytes)").arg(e.name).arg(e.size) : e.name;
      auto* item = new QTreeWidgetItem(attachments_);
      item->setText(0, text);
      item->setData(0, Qt::UserRole, e.name);
      item->setData(0, Qt::UserRole + 1, index++);
    }
  }
  if (attachments_->topLevelItemCount() == 0) SayEmpty(attachments_, "PanelNoAttachments");
}

}  // namespace viewer
