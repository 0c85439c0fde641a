// Renders page tiles in background threads and keeps them in a cache.
//
// The view asks for the tiles it needs now (Request, most wanted first);
// queued tiles it no longer needs are dropped and running ones are stopped
// through their MuPDF cookie. Each worker thread has its own MuPDF context.
// Tiles are charged to the renderer's memory budget, which the view shares
// with the document's display lists and the thumbnails.
#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cache_budget.h"

struct fz_context;

namespace viewer {

class PdfDocument;

struct TileKey {
  uint64_t document = 0;  // changes with every opened document
  int page = 0;
  int scale = 0;  // pixels per point x 10000
  int rotation = 0;
  int column = 0, row = 0;
  bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
  size_t operator()(const TileKey& k) const {
    uint64_t h = k.document * 1000003u;
    for (int v : {k.page, k.scale, k.rotation, k.column, k.row}) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

class TileRenderer : public QObject, public CacheBudget::Owner {
  Q_OBJECT
 public:
  // Tiles are bands as wide as the page (equal columns of it when wider
  // than 2560 pixels) and of equal heights up to 256 rows: every tile
  // replays the whole display list (culled to its rectangle), so wide
  // tiles cost least per page; equal, low bands keep the threads equally
  // busy (also when the machine is busy) and bring the top of the window
  // soon.
  static constexpr int kMaxTileHeight = 256;
  static constexpr int kMaxTileWidth = 2560;
  // The size of the tiles of a page image (the last row and column may be
  // cut shorter by a pixel or so).
  static QSize TileSize(QSize pageImage);

  // threads: render threads (0: as many as the machine has, 2 to 4).
  explicit TileRenderer(QObject* parent = nullptr, int threads = 0);
  ~TileRenderer() override;

  // A new document (or none): stops all work and forgets queued tiles.
  void SetDocument(std::shared_ptr<PdfDocument> document, uint64_t documentId);
  // The tiles wanted now, most wanted first. `pageArea` of each is the
  // tile's rectangle in pixels of the whole rotated page.
  struct Job {
    TileKey key;
    float scale = 1;
    QRect area;
  };
  void Request(std::vector<Job> jobs);
  // A cached tile, or a null image. A stale tile (its page changed) is
  // still returned, to be drawn until its fresh one is there.
  QImage Find(const TileKey& key, bool* stale = nullptr);
  // The tiles of a page (-1: of every page) are out of date; tiles of it
  // being drawn are stopped.
  void MarkStale(uint64_t document, int page);
  // Any cached tile of a page, for drawing something while the sharp
  // ones render: calls fn(key, image, area) for each.
  template <typename Fn>
  void ForEachTileOfPage(uint64_t document, int page, int rotation, Fn fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& entry : cache_)
      if (entry.first.document == document && entry.first.page == page && entry.first.rotation == rotation)
        fn(entry.first, entry.second.image, entry.second.area);
  }
  // Tiles queued or being rendered, and display lists being counted.
  int Pending();
  // Waits until no tile is queued or being rendered (lists made for them
  // may still be being counted).
  void WaitIdle();
  // Drops every cached tile (a changed document, say).
  void ClearCache();
  size_t CacheBytes();
  size_t CachedTiles();
  // The most memory all caches charged to the budget may take (120 MB
  // unless set).
  void SetCacheLimit(size_t bytes);
  const std::shared_ptr<CacheBudget>& Budget() const { return budget_; }
  void DropCached(uint64_t ticket) override;

 signals:
  void TileReady();
  void RenderFailed(QString message);

 private:
  struct Running;
  struct Entry {
    QImage image;
    QRect area;  // in pixels of the whole page image
    uint64_t ticket = 0;
    bool stale = false;
  };
  void Work(fz_context* ctx);
  // Returns the ticket to charge (0: nothing new kept).
  uint64_t Insert(const TileKey& key, QImage image, QRect area);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool stopping_ = false;
  std::shared_ptr<PdfDocument> document_;
  std::vector<Job> queue_;  // most wanted first
  std::vector<Running*> running_;
  int counting_ = 0;  // threads counting new display lists
  std::shared_ptr<CacheBudget> budget_;
  std::unordered_map<TileKey, Entry, TileKeyHash> cache_;
  std::unordered_map<uint64_t, TileKey> tickets_;
  size_t cacheBytes_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace viewer
