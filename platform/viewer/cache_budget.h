// One memory budget for everything the viewer keeps to draw faster: tiles,
// display lists, thumbnails. When the cached bytes pass the limit, what is
// farthest from the pages on screen goes first (another document's before
// any of this one's); among equals, what was used longest ago.
//
// Caches register as owners and charge each item they keep. Locking: an
// owner may Touch or Release while holding its own lock, but Charge (which
// may drop items of any owner, calling their Drop) only without it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace viewer {

class CacheBudget {
 public:
  class Owner {
   public:
    // The budget dropped an item: free it (and do not Release it). May be
    // called from any thread.
    virtual void DropCached(uint64_t ticket) = 0;

   protected:
    ~Owner() = default;
  };

  // With the program, the open document and MuPDF's own store this keeps
  // the viewer under 200 MB while paging through a large atlas.
  static constexpr size_t kDefaultLimit = 120u << 20;
  explicit CacheBudget(size_t limit = kDefaultLimit) : limit_(limit) {}

  // A ticket for an item about to be kept; then Charge it.
  uint64_t NewTicket();
  // Counts an item (page from 0) and drops others, or this one, until the
  // budget holds.
  void Charge(Owner* owner, uint64_t ticket, uint64_t document, int page, size_t bytes);
  // The item was used now.
  void Touch(uint64_t ticket);
  // The owner freed the item itself.
  void Release(uint64_t ticket);
  // Forgets every item of the owner without dropping them; waits for any
  // drop of the owner's under way. Owners call it before they go.
  void Unregister(Owner* owner);

  // The pages on screen (from 0) of the document shown.
  void SetView(uint64_t document, int firstPage, int lastPage);
  void SetLimit(size_t bytes);
  size_t Limit();
  size_t Bytes();
  size_t Items();

 private:
  struct Item {
    Owner* owner;
    uint64_t document;
    int page;
    size_t bytes;
    uint64_t used;
  };
  void Evict();
  uint64_t Distance(const Item& item) const;

  std::mutex mutex_;
  std::mutex dropping_;  // held while owners' DropCached run
  std::unordered_map<uint64_t, Item> items_;
  uint64_t nextTicket_ = 1;
  uint64_t clock_ = 0;
  size_t bytes_ = 0;
  size_t limit_;
  uint64_t viewDocument_ = 0;
  int first_ = 0, last_ = 0;
};

}  // namespace viewer
