// Which card kinds have a refill in flight: the BufferManager and the RefillGuard each refill
// task holds; and the generation of the content settings the runs' batches are made under.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "db/card_kind.hpp"

namespace zoplin::buffer {

// Managed state for the whole run: the kinds whose refill is running. Its mutex is held only for
// a test-and-insert or a removal, never together with another lock. Thread-safe. Always owned by
// a shared_ptr (the guards share it).
class BufferManager : public std::enable_shared_from_this<BufferManager> {
 public:
  class RefillGuard;

  // Marks the kind as in flight unless it already is. The mark lives as long as the returned
  // guard; null when a refill of the kind is already running.
  std::shared_ptr<RefillGuard> try_claim(db::CardKind kind);

  bool in_flight(db::CardKind kind) const;
  std::vector<db::CardKind> in_flight() const;

  // Bumped by every write that changes a content setting (languages, levels, topics, news
  // categories), under the Db lock; a run reads it in its check phase and drops its batch in the
  // record phase when it moved, since the batch was asked for under the old settings.
  std::uint64_t content_generation() const { return generation_.load(); }
  void bump_content_generation() { generation_.fetch_add(1); }

 private:
  void release(db::CardKind kind) noexcept;

  mutable std::mutex mutex_;
  std::set<db::CardKind> kinds_;
  std::atomic<std::uint64_t> generation_{0};
};

// Held by a refill task for its whole life. It keeps the manager alive, so it may be dropped
// anywhere and at any time: at the end of a run, when the run throws, or when a task that never
// ran is discarded by a runtime that shut down, even after the App has let go of the manager.
class BufferManager::RefillGuard {
 public:
  RefillGuard(std::shared_ptr<BufferManager> manager, db::CardKind kind)
      : manager_(std::move(manager)), kind_(kind) {}
  ~RefillGuard() { manager_->release(kind_); }
  RefillGuard(const RefillGuard&) = delete;
  RefillGuard& operator=(const RefillGuard&) = delete;

  db::CardKind kind() const { return kind_; }

 private:
  std::shared_ptr<BufferManager> manager_;
  db::CardKind kind_;
};
using RefillGuard = BufferManager::RefillGuard;

}  // namespace zoplin::buffer
