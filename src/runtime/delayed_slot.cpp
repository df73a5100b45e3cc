// The generation check of a fired DelayedSlot.
#include "runtime/delayed_slot.hpp"

namespace zoplin::runtime {

DelayedSlot::DelayedSlot(std::mutex& owner_mutex, Timers& timers)
    : timers_(timers), state_(std::make_shared<State>(State{&owner_mutex})) {}

DelayedSlot::~DelayedSlot() { cancel(); }

void DelayedSlot::arm(Duration delay, std::string name, std::function<void()> work) {
  cancel();
  const std::uint64_t generation = state_->generation;
  state_->pending = true;
  std::weak_ptr<State> weak = state_;
  timer_ = timers_.after(delay, std::move(name), [weak, generation, work = std::move(work)] {
    auto state = weak.lock();
    if (!state) return;  // the slot is gone
    {
      std::lock_guard guard(*state->owner);
      if (state->generation != generation) return;  // re-armed or cancelled meanwhile
      state->pending = false;
    }
    work();  // behind the barrier that Timers::after puts around this callback
  });
}

void DelayedSlot::cancel() {
  ++state_->generation;
  state_->pending = false;
  if (timer_) {
    timer_->cancel();  // only spares the timer; the generation is what guarantees the outcome
    timer_.reset();
  }
}

bool DelayedSlot::pending() const { return state_->pending; }

}  // namespace zoplin::runtime
