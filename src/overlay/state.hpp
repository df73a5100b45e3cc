// OverlayState: what the overlay shows for the whole run, the card on screen and the wait and
// session it was served for. The trigger binds it, the card commands change the card, dismissal
// and do-not-disturb clear it; a wait's end leaves it alone, so a card still on screen keeps the
// overlay busy until the page dismisses it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "db/cards.hpp"

namespace zoplin::overlay {

struct OverlayInner {
  std::optional<std::string> wait_id;
  std::optional<std::string> session_id;
  std::optional<db::cards::ServedCard> current;
};

// Each operation holds the mutex for one copy or replacement and takes no other lock, so it may
// be called with or without the database lock held.
class OverlayState {
 public:
  // Sets all three fields at once, as the trigger binds the overlay to a wait.
  void bind(std::string wait_id, std::string session_id, std::optional<db::cards::ServedCard> card);
  // Replaces the card only; the wait and session stay.
  void set_current(std::optional<db::cards::ServedCard> card);
  // Forgets the wait, the session and the card.
  void clear();
  // Forgets them only while the card on screen is the one named (none: while no card is), in one
  // step, so a trigger binding a new wait in between is never cleared unseen. Answers what was
  // forgotten, or nothing when another card is on screen.
  std::optional<OverlayInner> clear_if_showing(const std::optional<std::string>& card_id);

  std::optional<db::cards::ServedCard> current() const;
  std::optional<std::string> wait_id() const;

 private:
  mutable std::mutex mutex_;
  OverlayInner inner_;
};

}  // namespace zoplin::overlay
