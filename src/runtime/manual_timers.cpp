// ManualTimers' queue: pending timers ordered by (due, sequence), and a FIFO of fired callbacks.
#include "runtime/manual_timers.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace zoplin::runtime {

// Keeps virtual time as a number and moves timers through two stages: the ordered map of pending
// ones, then the queue of fired callbacks, which run_fired executes with the mutex released.
// Advancing alternates the stages so that a callback runs before later timers fire, while fire
// performs only the first. Handles hold this shared state weakly and find their timer by its map
// key, so a cancel succeeds only until the timer leaves the map.
struct ManualTimers::Core {
  mutable std::mutex mutex;
  util::ManualClock* clock = nullptr;
  Duration now{0};
  std::uint64_t next_seq = 0;
  std::map<std::pair<Duration, std::uint64_t>, std::function<void()>> pending;
  std::deque<std::function<void()>> fired;

  // Caller holds the mutex.
  void move_to(Duration t) {
    // A due time can already lie behind now, once elapse has jumped past it; time then stands
    // still instead of running backwards.
    if (t <= now) return;
    if (clock) clock->advance(t - now);
    now = t;
  }

  // Fires the earliest timer due by `target`; false when there is none.
  bool fire_next(Duration target) {
    std::lock_guard guard(mutex);
    auto it = pending.begin();
    if (it == pending.end() || it->first.first > target) return false;
    move_to(it->first.first);
    fired.push_back(std::move(it->second));
    pending.erase(it);
    return true;
  }

  std::size_t run_fired() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard guard(mutex);
        if (fired.empty()) return ran;
        // The callback leaves the queue before it runs unlocked, so it may set or cancel timers or
        // call elapse without deadlocking.
        fn = std::move(fired.front());
        fired.pop_front();
      }
      fn();  // already behind the barrier (Timers::after)
      ++ran;
    }
  }
};

namespace {

class ManualTimer final : public Timer {
 public:
  ManualTimer(std::weak_ptr<ManualTimers::Core> core, std::pair<Duration, std::uint64_t> key)
      : core_(std::move(core)), key_(key) {}
  bool cancel() override;

 private:
  std::weak_ptr<ManualTimers::Core> core_;
  std::pair<Duration, std::uint64_t> key_;
};

}  // namespace

bool ManualTimer::cancel() {
  auto core = core_.lock();
  if (!core) return false;
  std::function<void()> dropped;  // destroyed outside the lock: it may own other timers
  std::lock_guard guard(core->mutex);
  auto it = core->pending.find(key_);
  if (it == core->pending.end()) return false;
  dropped = std::move(it->second);
  core->pending.erase(it);
  return true;
}

ManualTimers::ManualTimers(util::ManualClock* clock) : core_(std::make_shared<Core>()) {
  core_->clock = clock;
}

ManualTimers::~ManualTimers() = default;

Duration ManualTimers::now() const {
  std::lock_guard guard(core_->mutex);
  return core_->now;
}

void ManualTimers::advance(Duration d) {
  const Duration target = now() + d;
  for (;;) {
    // Draining before each firing lets timers set by callbacks join the map in time: advancing 10
    // from 0, a timer due at 3 that sets another 4 later gives firings at 3 and 7, then time ends
    // at 10.
    core_->run_fired();
    if (!core_->fire_next(target)) break;
  }
  std::lock_guard guard(core_->mutex);
  core_->move_to(target);
}

void ManualTimers::fire(Duration d) {
  const Duration target = now() + d;
  while (core_->fire_next(target)) {
  }
  std::lock_guard guard(core_->mutex);
  core_->move_to(target);
}

std::size_t ManualTimers::run_fired() { return core_->run_fired(); }

void ManualTimers::elapse(Duration d) {
  std::lock_guard guard(core_->mutex);
  core_->move_to(core_->now + d);
}

std::size_t ManualTimers::pending() const {
  std::lock_guard guard(core_->mutex);
  return core_->pending.size();
}

std::shared_ptr<Timer> ManualTimers::after_impl(Duration delay, std::function<void()> fn) {
  std::lock_guard guard(core_->mutex);
  // The sequence number keeps keys unique, so timers due at the same time coexist and fire in the
  // order set.
  auto key = std::make_pair(core_->now + delay, core_->next_seq++);
  core_->pending.emplace(key, std::move(fn));
  return std::make_shared<ManualTimer>(core_, key);
}

}  // namespace zoplin::runtime
