// Finding text in a document: matching one page's text layout, and a
// background search of the whole document that hands over its hits page by
// page while it goes on.
#pragma once
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pdf_document.h"

namespace viewer {

struct SearchOptions {
  bool matchCase = false;
  bool wholeWord = false;
};

// One hit: its boxes in page points (unrotated page, one box per line).
using SearchMatch = std::vector<QRectF>;

// The text to look for as the search compares it: blanks trimmed and runs
// of blanks made one; "" when nothing is left to look for.
QString NormalizeSearchText(const QString& text);

// The hits of `needle` (already normalized) on one page, in reading order.
// Lines of a paragraph count as joined: by a blank between Latin words, by
// nothing next to Chinese characters or after a hyphen that splits a word.
std::vector<SearchMatch> FindInTextPage(fz_stext_page* page, const QString& needle, const SearchOptions& options);

// Searches every page of a document on threads of its own, starting at a
// given page and going round. Results arrive on the thread of this object.
class BackgroundSearch : public QObject {
  Q_OBJECT
 public:
  // Threads searching a file without unsaved changes.
  static constexpr int kWorkers = 3;

  explicit BackgroundSearch(QObject* parent = nullptr);
  ~BackgroundSearch() override;

  // Starts a new search (ending any earlier one). An empty needle starts none.
  void Start(std::shared_ptr<PdfDocument> document, const QString& needle, const SearchOptions& options,
             int firstPage);
  // Ends the search and waits for its thread (at most one page).
  void Stop();
  bool Running() const { return running_; }
  QString Needle() const { return needle_; }

  // Hits per page as far as searched (empty for pages not searched yet).
  const std::vector<std::vector<SearchMatch>>& Hits() const { return hits_; }
  int HitCount() const { return hitCount_; }
  int SearchedPages() const { return searched_; }
  bool Searched(int page) const { return page >= 0 && page < static_cast<int>(done_.size()) && done_[page]; }

 signals:
  // More pages were searched; `newHits` of them had hits.
  void Progress(int newHits);
  void Finished();

 private:
  struct Batch;
  // What the search threads share: the next page to take, how many still run.
  struct Shared {
    std::shared_ptr<PdfDocument> document;
    QString needle;
    SearchOptions options;
    int first = 0, count = 0;
    std::vector<QSizeF> sizes;  // of the open document's pages, at the start
    std::atomic<int> next{0};
    std::atomic<int> running{0};
    std::shared_ptr<std::atomic<bool>> stop;
    unsigned generation = 0;
  };
  void Work(std::shared_ptr<Shared> shared, bool copy);
  void Deliver(unsigned generation, std::shared_ptr<Batch> batch, bool last);

  std::vector<std::thread> threads_;
  std::shared_ptr<std::atomic<bool>> stop_;
  unsigned generation_ = 0;
  bool running_ = false;
  QString needle_;
  std::vector<std::vector<SearchMatch>> hits_;
  std::vector<char> done_;  // pages searched
  int hitCount_ = 0;
  int searched_ = 0;
};

}  // namespace viewer
