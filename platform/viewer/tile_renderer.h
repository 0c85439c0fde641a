// Renders page tiles in background threads and keeps them in a cache.
//
// The view asks for the tiles it needs now (Request, most wanted first);
// queued tiles it no longer needs are dropped and running ones are stopped
// through their MuPDF cookie. Each worker thread has its own MuPDF context.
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

class TileRenderer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTileSize = 512;

  explicit TileRenderer(QObject* parent = nullptr);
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
  // Any cached tile of a page at another scale, for drawing something
  // while the sharp ones render: calls fn(key, image) for each.
  template <typename Fn>
  void ForEachTileOfPage(uint64_t document, int page, int rotation, Fn fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& entry : cache_)
      if (entry.first.document == document && entry.first.page == page && entry.first.rotation == rotation)
        fn(entry.first, entry.second.image);
  }
  // Tiles queued or being rendered.
  int Pending();
  // Drops every cached tile (a changed document, say).
  void ClearCache();
  size_t CacheBytes();
  size_t CachedTiles();
  // The most memory cached tiles may take (160 MB unless set).
  void SetCacheLimit(size_t bytes);

 signals:
  void TileReady();
  void RenderFailed(QString message);

 private:
  struct Running;
  void Work(fz_context* ctx);
  void Insert(const TileKey& key, QImage image);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::shared_ptr<PdfDocument> document_;
  std::vector<Job> queue_;  // most wanted first
  std::vector<Running*> running_;
  struct Entry {
    QImage image;
    std::list<TileKey>::iterator age;
    bool stale = false;
  };
  std::unordered_map<TileKey, Entry, TileKeyHash> cache_;
  std::list<TileKey> ages_;  // least recently used first
  size_t cacheBytes_ = 0;
  size_t cacheLimit_ = 160u << 20;
  std::vector<std::thread> threads_;
};

}  // namespace viewer
