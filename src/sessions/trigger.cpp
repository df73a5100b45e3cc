// The trigger's delay and its decision for a wait.
#include "sessions/trigger.hpp"

#include "buffer/serve.hpp"
#include "daemon/write_errors.hpp"
#include "db/db.hpp"
#include "overlay/events.hpp"
#include "overlay/state.hpp"
#include "sessions/manager.hpp"
#include "settings/dnd.hpp"
#include "settings/read.hpp"
#include "settings/store.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace zoplin::sessions {
namespace {

// The decision begins here: under do-not-disturb the wait is marked triggered and suppressed, so
// nothing is shown and its end stays silent. True when the decision ends here.
bool suppressed_by_dnd(App& app, SessionManager& manager, const std::string& session_id) {
  Result<void> stored = ok();
  {
    auto conn = app.db().conn();
    if (!settings::dnd_active(*conn, manager.clock())) return false;
    std::optional<std::string> wait_id;
    {
      auto inner = manager.lock();
      if (auto it = inner->open_waits.find(session_id);
          it != inner->open_waits.end() && !it->second.triggered) {
        it->second.triggered = true;
        it->second.dnd_suppressed = true;
        wait_id = it->second.wait_id;
      }
    }
    if (!wait_id) return false;  // no wait, or one already decided: the next step says which
    stored = conn->execute("UPDATE waits SET outcome = 'dnd' WHERE id = ?1", *wait_id);
  }
  daemon::note_write(stored, "a do-not-disturb outcome");
  util::log::infof("trigger", "suppressed by DND session={} (outcome=dnd)",
                   util::log::outside(session_id, 80));
  return true;
}

enum class Binding { ended, busy, bound };

// Then the binding: decides and marks the wait under one hold of the session mutex, so two triggers
// of one session never both bind the overlay and a wait end that came first wins.
Binding bind_overlay(SessionManager& manager, const std::string& session_id, bool card_on_screen,
                     std::string& wait_id) {
  auto inner = manager.lock();
  auto it = inner->open_waits.find(session_id);
  if (it == inner->open_waits.end()) return Binding::ended;
  WaitSession& wait = it->second;
  wait_id = wait.wait_id;
  if (wait.triggered) return Binding::busy;
  wait.triggered = true;  // a busy wait stays triggered, so its end still notifies
  if (inner->overlay_owner || card_on_screen) return Binding::busy;
  inner->overlay_owner = session_id;
  return Binding::bound;
}

// Gives the overlay back when the session still holds it.
void release_overlay(SessionManager& manager, const std::string& session_id) {
  auto inner = manager.lock();
  if (inner->overlay_owner == session_id) inner->overlay_owner.reset();
}

}  // namespace

void fire_trigger(App& app, const std::string& session_id) {
  auto& manager = app.session_manager();
  auto& overlay = app.overlay_state();
  if (suppressed_by_dnd(app, manager, session_id)) return;

  std::string wait_id;
  const bool card_on_screen = overlay.current().has_value();
  switch (bind_overlay(manager, session_id, card_on_screen, wait_id)) {
    case Binding::ended:
      util::log::infof("trigger", "skipped: wait already ended session={} (Stop won race)",
                       util::log::outside(session_id, 80));
      return;
    case Binding::busy:
      util::log::infof("trigger", "fired but overlay busy (logged only) session={} wait={}",
                       util::log::outside(session_id, 80), wait_id);
      return;
    case Binding::bound:
      break;
  }

  std::vector<std::string> excluded;
  {
    auto conn = app.db().conn();
    excluded = settings::disabled_card_types(*conn);
  }
  auto served = buffer::try_serve_and_refill(app, excluded, wait_id);
  if (!served) {
    // Not an empty stock: cards may be ready in a store that could not be read. Nothing is shown,
    // and the overlay is given back so that the next wait can show a card.
    release_overlay(manager, session_id);
    util::log::infof("trigger", "fired but the serve failed (nothing shown) session={} wait={}: {}",
                     util::log::outside(session_id, 80), wait_id,
                     util::log::outside(served.error()));
    return;
  }
  auto card = std::move(*served);
  if (card)
    util::log::infof("trigger",
                     "fired + overlay bound + card served session={} wait={} card={} type={}",
                     util::log::outside(session_id, 80), wait_id, card->id, card->type);
  else
    util::log::infof("trigger",
                     "fired + overlay bound but buffer empty (no card) session={} wait={}",
                     util::log::outside(session_id, 80), wait_id);
  const bool show = card.has_value();
  json payload = overlay::overlay_show_payload(card, session_id, wait_id);
  overlay.bind(wait_id, session_id, std::move(card));
  (void)overlay::emit_overlay(app, "overlay:show", payload, show);
}

}  // namespace zoplin::sessions
