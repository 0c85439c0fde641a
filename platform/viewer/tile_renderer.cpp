/*
 * Draws page tiles on a pool of worker threads and keeps finished tiles in a keyed cache whose
 * bytes are charged to a shared budget. Each worker has its own cloned MuPDF context. Request
 * replaces the queue under mutex_ and wakes the workers. Work takes the front job, renders it
 * outside the lock with a per-job cookie, then inserts the image and posts TileReady through the
 * Qt event queue. All shared state (queue_, running_, cache_, tickets_, document_) is guarded by
 * mutex_. Stopping a tile only sets its cookie's abort flag, and the worker discards any result
 * whose cookie was stopped.
 */
#include "tile_renderer.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <QMetaObject>
#include <algorithm>
#include <atomic>

#include "pdf_document.h"

namespace viewer {

namespace {

// MuPDF polls the cookie's abort flag while it draws; it is set from the
// thread that no longer wants the tile.
void Stop(fz_cookie& cookie) { std::atomic_ref<int>(cookie.abort).store(1, std::memory_order_relaxed); }

}  // namespace

// One tile in progress. It lives on the worker's stack for the length of one render, and its
// address sits in running_ so other threads can read its key and abort it through the cookie.
struct TileRenderer::Running {
  Job job;
  fz_cookie cookie{};
};

TileRenderer::TileRenderer(QObject* parent, int threads)
    : QObject(parent), budget_(std::make_shared<CacheBudget>()) {
  // With threads 0 or negative, the count is the hardware's concurrency clamped to 2..4: 8 cores
  // give 4, and 1 core (or an unknown count, reported as 0) gives 2.
  unsigned n = threads > 0 ? unsigned(threads) : std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  // Contexts are cloned here, on the thread that owns the base context;
  // each thread owns its own, dropped when the thread ends.
  for (unsigned i = 0; i < n; ++i) {
    ContextHold ctx = MupdfContext::Instance().Clone();
    // The lambda owns the cloned context, so the context lives exactly as long as its thread.
    // Threads start at once and wait on wake_ until there is a document and jobs.
    threads_.emplace_back([this, ctx = std::move(ctx)] { Work(ctx.get()); });
  }
}

TileRenderer::~TileRenderer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // stopping_ and the emptied queue make each worker leave its loop. Running renders are aborted
    // so the joins below do not wait for whole tiles.
    stopping_ = true;
    queue_.clear();
    for (Running* r : running_) Stop(r->cookie);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  // Unregistered only after every thread has joined, so no worker can still charge a tile to this
  // owner.
  budget_->Unregister(this);
}

void TileRenderer::SetDocument(std::shared_ptr<PdfDocument> document, uint64_t) {
  std::lock_guard<std::mutex> guard(mutex_);
  document_ = std::move(document);
  // Tiles already cached stay under their own document id. Running renders are aborted, and Work
  // drops their results because it checks the cookie before inserting.
  queue_.clear();
  for (Running* r : running_) Stop(r->cookie);
}

void TileRenderer::Request(std::vector<Job> jobs) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Running tiles that are still wanted go on; the others stop.
    for (Running* r : running_) {
      // A running tile counts as wanted when any new job has the same key; the job's float scale
      // and area are not compared.
      bool wanted = std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.key == r->job.key; });
      if (!wanted) Stop(r->cookie);
    }
    // A job leaves the list when a fresh (not stale) tile with its key is cached, or when a render
    // of that key is running and not stopped. A stale cached tile or a stopped render keeps the
    // job in, so it is drawn again.
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&](const Job& j) {
                                auto cached = cache_.find(j.key);
                                if (cached != cache_.end() && !cached->second.stale) return true;
                                return std::any_of(running_.begin(), running_.end(),
                                                   [&](Running* r) { return r->job.key == j.key && !Stopped(r->cookie); });
                              }),
               jobs.end());
    // The new list replaces the whole queue, so jobs asked for earlier and not asked for again are
    // forgotten.
    queue_ = std::move(jobs);
  }
  wake_.notify_all();
}

QImage TileRenderer::Find(const TileKey& key, bool* stale) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = cache_.find(key);
  if (found == cache_.end()) return {};
  // Every lookup that finds a tile touches its ticket in the budget. When nothing is found, *stale
  // is left as the caller set it.
  budget_->Touch(found->second.ticket);
  if (stale) *stale = found->second.stale;
  return found->second.image;
}

void TileRenderer::MarkStale(uint64_t document, int page) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& entry : cache_)
    if (entry.first.document == document && (page < 0 || entry.first.page == page)) entry.second.stale = true;
  // A tile drawn from the page as it was must not come back as fresh.
  for (Running* r : running_)
    if (page < 0 || r->job.key.page == page) Stop(r->cookie);
  // Queued jobs of the page are forgotten; they are drawn again only when Request lists them
  // again.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const Job& j) { return page < 0 || j.key.page == page; }),
               queue_.end());
}

int TileRenderer::Pending() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts queued and running tiles plus workers still charging display lists, so a caller waiting
  // for zero also waits for that counting.
  return static_cast<int>(queue_.size() + running_.size()) + counting_;
}

void TileRenderer::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a document the workers never take jobs, so an empty running_ is enough then. counting_
  // is not part of this condition.
  idle_.wait(lock, [this] { return (queue_.empty() || !document_) && running_.empty(); });
}

void TileRenderer::ClearCache() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Each entry's ticket goes back to the budget before the maps are cleared.
  for (auto& entry : cache_) budget_->Release(entry.second.ticket);
  cache_.clear();
  tickets_.clear();
  cacheBytes_ = 0;
}

void TileRenderer::DropCached(uint64_t ticket) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto key = tickets_.find(ticket);
  // An unknown ticket, such as one already replaced by Insert or removed by ClearCache, returns
  // without change.
  if (key == tickets_.end()) return;
  auto entry = cache_.find(key->second);
  cacheBytes_ -= static_cast<size_t>(entry->second.image.sizeInBytes());
  cache_.erase(entry);
  tickets_.erase(key);
}

size_t TileRenderer::CacheBytes() {
  std::lock_guard<std::mutex> guard(mutex_);
  return cacheBytes_;
}

size_t TileRenderer::CachedTiles() {
  std::lock_guard<std::mutex> guard(mutex_);
  return cache_.size();
}

void TileRenderer::SetCacheLimit(size_t bytes) { budget_->SetLimit(bytes); }

QSize TileRenderer::TileSize(QSize pageImage) {
  // Splits a length into the fewest equal parts no longer than most, rounding each part up. A
  // 600-pixel height with most 256 needs 3 parts of (600 + 2) / 3 = 200 rows. 257 gives 2 parts of
  // 129, so the last is 128. Zero or negative lengths give 1.
  auto split = [](int length, int most) {
    if (length <= most) return std::max(length, 1);
    int parts = (length + most - 1) / most;
    return (length + parts - 1) / parts;
  };
  return {split(pageImage.width(), kMaxTileWidth), split(pageImage.height(), kMaxTileHeight)};
}

uint64_t TileRenderer::Insert(const TileKey& key, QImage image, QRect area) {
  // Called with mutex_ held.
  auto old = cache_.find(key);
  // An existing fresh entry wins: the duplicate result returns 0 and the new image is dropped. A
  // stale entry is replaced: its bytes are subtracted and its ticket released before a new ticket
  // is taken.
  if (old != cache_.end()) {
    if (!old->second.stale) return 0;
    cacheBytes_ -= static_cast<size_t>(old->second.image.sizeInBytes());
    budget_->Release(old->second.ticket);
    tickets_.erase(old->second.ticket);
    cache_.erase(old);
  }
  uint64_t ticket = budget_->NewTicket();
  cacheBytes_ += static_cast<size_t>(image.sizeInBytes());
  cache_.emplace(key, Entry{std::move(image), area, ticket});
  tickets_.emplace(ticket, key);
  return ticket;
}

void TileRenderer::Work(fz_context* ctx) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Sleeps while there is nothing to do. The loop checks stopping_ again after every wake,
    // spurious ones included.
    if (queue_.empty() || !document_ || !ctx) {
      wake_.wait(lock);
      continue;
    }
    Running running;
    running.job = queue_.front();
    queue_.erase(queue_.begin());
    // The local copy keeps the document open during the render, even if SetDocument replaces
    // document_ meanwhile.
    std::shared_ptr<PdfDocument> document = document_;
    // The address is valid only for this iteration; it is erased from running_ below before the
    // stack object ends.
    running_.push_back(&running);
    lock.unlock();
    std::string error;
    // Rendered without the lock, so other threads can queue, stop and look up tiles meanwhile.
    QImage image = document->Render(ctx, running.job.key.page, running.job.scale, running.job.key.rotation,
                                    running.job.area, &running.cookie, &error);
    // The size is taken here because the image is moved into the cache before the charge below
    // needs it.
    size_t bytes = static_cast<size_t>(image.sizeInBytes());
    lock.lock();
    uint64_t ticket = 0;
    // A stopped cookie discards both the image and any error, so aborted tiles neither enter the
    // cache nor report failures.
    if (!Stopped(running.cookie) && !image.isNull()) {
      ticket = Insert(running.job.key, std::move(image), running.job.area);
      // Queued, so the signal is emitted on this object's thread rather than the worker's.
      QMetaObject::invokeMethod(this, &TileRenderer::TileReady, Qt::QueuedConnection);
    } else if (!Stopped(running.cookie) && !error.empty()) {
      QString message = QString::fromStdString(error);
      QMetaObject::invokeMethod(this, [this, message] { emit RenderFailed(message); }, Qt::QueuedConnection);
    }
    lock.unlock();
    // Charging may drop tiles (this one too): outside the lock.
    if (ticket) budget_->Charge(this, ticket, running.job.key.document, running.job.key.page, bytes);
    lock.lock();
    // Done only now, so that WaitIdle sees the tile charged.
    running_.erase(std::find(running_.begin(), running_.end(), &running));
    bool idle = running_.empty() && queue_.empty();
    if (idle) idle_.notify_all();
    // counting_ stays raised while this thread charges the new display lists, so Pending stays
    // above zero until that counting is done.
    counting_ += idle;
    lock.unlock();
    // With the tiles wanted drawn, the display lists made for them are
    // counted against the budget.
    if (idle) document->ChargeNewLists(ctx);
    document.reset();  // may close the document: outside the lock
    lock.lock();
    counting_ -= idle;
  }
  // Wakes any WaitIdle caller once this worker leaves the loop.
  idle_.notify_all();
}

}  // namespace viewer
