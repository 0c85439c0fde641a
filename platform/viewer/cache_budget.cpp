/*
 * Keeps one byte count over items charged by many owners and drops items until the count fits the
 * limit. Owners get a ticket from NewTicket, Charge it, Touch it on use and Release it when they
 * free it themselves. Evict picks its victims under mutex_ but calls their DropCached only after
 * letting go of it, so owners may Touch or Release from inside a drop. An item lives in items_
 * only between Charge and its Release, drop or Unregister.
 */
#include "cache_budget.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace viewer {

uint64_t CacheBudget::NewTicket() {
  std::lock_guard<std::mutex> guard(mutex_);
  return nextTicket_++;
}

void CacheBudget::Charge(Owner* owner, uint64_t ticket, uint64_t document, int page, size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A ticket charged twice counts once: the second Charge adds no bytes and evicts nothing.
    auto [it, added] = items_.try_emplace(ticket, Item{owner, document, page, bytes, ++clock_});
    if (!added) return;
    bytes_ += bytes;
  }
  // Evict may drop the item just charged if it is the farthest from the view.
  Evict();
}

void CacheBudget::Touch(uint64_t ticket) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = items_.find(ticket);
  if (it != items_.end()) it->second.used = ++clock_;
}

void CacheBudget::Release(uint64_t ticket) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = items_.find(ticket);
  if (it == items_.end()) return;
  bytes_ -= it->second.bytes;
  items_.erase(it);
}

void CacheBudget::Unregister(Owner* owner) {
  // Taking dropping_ before mutex_, the same order as Evict, makes this wait until a running
  // eviction's DropCached calls are done.
  std::lock_guard<std::mutex> dropping(dropping_);
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.owner == owner) {
      bytes_ -= it->second.bytes;
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

void CacheBudget::SetView(uint64_t document, int firstPage, int lastPage) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    viewDocument_ = document;
    first_ = firstPage;
    // A reversed range shrinks to its first page, so SetView(d, 5, 3) shows page 5 only. No
    // eviction follows; the new view only counts at the next Charge or SetLimit.
    last_ = std::max(firstPage, lastPage);
  }
}

void CacheBudget::SetLimit(size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    limit_ = bytes;
  }
  Evict();
}

size_t CacheBudget::Limit() {
  std::lock_guard<std::mutex> guard(mutex_);
  return limit_;
}

size_t CacheBudget::Bytes() {
  std::lock_guard<std::mutex> guard(mutex_);
  return bytes_;
}

size_t CacheBudget::Items() {
  std::lock_guard<std::mutex> guard(mutex_);
  return items_.size();
}

uint64_t CacheBudget::Distance(const Item& item) const {
  // With pages 4 to 6 shown, page 2 is 2 away, page 9 is 3 and page 5 is 0, while any page of
  // another document gets the largest value.
  if (item.document != viewDocument_) return std::numeric_limits<uint64_t>::max();
  if (item.page < first_) return static_cast<uint64_t>(first_ - item.page);
  if (item.page > last_) return static_cast<uint64_t>(item.page - last_);
  return 0;
}

void CacheBudget::Evict() {
  // Owners drop outside mutex_ (they take their own locks, and may Touch
  // meanwhile); dropping_ keeps an owner from going while it is called.
  std::lock_guard<std::mutex> dropping(dropping_);
  std::vector<std::pair<Owner*, uint64_t>> victims;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    while (bytes_ > limit_ && !items_.empty()) {
      auto victim = items_.begin();
      uint64_t far = Distance(victim->second);
      for (auto it = std::next(items_.begin()); it != items_.end(); ++it) {
        uint64_t d = Distance(it->second);
        if (d > far || (d == far && it->second.used < victim->second.used)) {
          victim = it;
          far = d;
        }
      }
      victims.emplace_back(victim->second.owner, victim->first);
      bytes_ -= victim->second.bytes;
      items_.erase(victim);
    }
  }
  for (auto& [owner, ticket] : victims) owner->DropCached(ticket);
}

}  // namespace viewer
