// The overlay state's guarded reads and writes.
#include "overlay/state.hpp"

namespace zoplin::overlay {

void OverlayState::bind(std::string wait_id, std::string session_id,
                        std::optional<db::cards::ServedCard> card) {
  std::lock_guard guard(mutex_);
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

std::optional<db::cards::ServedCard> OverlayState::current() const {
  std::lock_guard guard(mutex_);
  return inner_.current;
}

std::optional<std::string> OverlayState::wait_id() const {
  std::lock_guard guard(mutex_);
  return inner_.wait_id;
}

}  // namespace zoplin::overlay
