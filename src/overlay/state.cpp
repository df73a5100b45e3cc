// The overlay state's guarded reads and writes.
#include "overlay/state.hpp"

#include <utility>

namespace zoplin::overlay {

void OverlayState::bind(std::string wait_id, std::string session_id,
                        std::optional<db::cards::ServedCard> card) {
  std::lock_guard guard(mutex_);
  // One lock covers all three fields, so no reader meets a new wait beside the old card. Separate
  // calls to wait_id() and current() can still straddle a bind.
  inner_.wait_id = std::move(wait_id);
  inner_.session_id = std::move(session_id);
  inner_.current = std::move(card);
}

void OverlayState::set_current(std::optional<db::cards::ServedCard> card) {
  std::lock_guard guard(mutex_);
  inner_.current = std::move(card);
}

void OverlayState::clear() {
  std::lock_guard guard(mutex_);
  inner_ = OverlayInner{};
}

std::optional<OverlayInner> OverlayState::clear_if_showing(
    const std::optional<std::string>& card_id) {
  std::lock_guard guard(mutex_);
  // With card "c1" on screen only "c1" matches; an absent `card_id` compares unequal to it. With
  // no card, only an absent `card_id` matches.
  const bool match = inner_.current ? card_id == inner_.current->id : !card_id;
  if (!match) return std::nullopt;
  return std::exchange(inner_, OverlayInner{});
}

std::optional<db::cards::ServedCard> OverlayState::current() const {
  std::lock_guard guard(mutex_);
  // Returns a copy, which stays valid after the mutex is released and a later bind replaces the
  // card.
  return inner_.current;
}

std::optional<std::string> OverlayState::wait_id() const {
  std::lock_guard guard(mutex_);
  return inner_.wait_id;
}

}  // namespace zoplin::overlay
