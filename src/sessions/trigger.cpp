// The trigger's delay and its decision for a wait.
#include "sessions/trigger.hpp"

#include <charconv>
#include <cmath>

#include "buffer/serve.hpp"
#include "db/db.hpp"
#include "overlay/events.hpp"
#include "overlay/state.hpp"
#include "sessions/manager.hpp"
#include "settings/dnd.hpp"
#include "settings/store.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace zoplin::sessions {
namespace {

std::optional<double> parse_decimal(std::string_view s) {
  // from_chars takes no plus sign; a plus before a minus stays unreadable.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The decision begins here: under do-not-disturb the wait is marked triggered and suppressed, so
// nothing is shown and its end stays silent. True when the decision ends here.
bool suppressed_by_dnd(App& app, SessionManager& manager, const std::string& session_id) {
  {
    auto conn = app.state<db::Db>().conn();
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
    (void)conn->execute("UPDATE waits SET outcome = 'dnd' WHERE id = ?1", *wait_id);
  }
  util::log::infof("trigger", "suppressed by DND session={} (outcome=dnd)", session_id);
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

}  // namespace

std::uint64_t trigger_delay_from(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultTriggerDelaySec;
  auto value = parse_decimal(util::text::trim_quotes(*stored));
  // Also false for NaN; negative zero passes and counts as zero.
  if (!value || !std::isfinite(*value) || !(*value >= 0)) return kDefaultTriggerDelaySec;
  if (*value >= static_cast<double>(kMaxTriggerDelaySec)) return kMaxTriggerDelaySec;
  return static_cast<std::uint64_t>(*value);
}

std::uint64_t read_trigger_delay(db::Conn& conn) {
  return trigger_delay_from(
      db::read_text(conn, "SELECT value FROM settings WHERE key = 'trigger_delay_sec'"));
}

void fire_trigger(App& app, const std::string& session_id) {
  auto& manager = app.state<SessionManager>();
  auto& overlay = app.state<overlay::OverlayState>();
  if (suppressed_by_dnd(app, manager, session_id)) return;

  std::string wait_id;
  const bool card_on_screen = overlay.current().has_value();
  switch (bind_overlay(manager, session_id, card_on_screen, wait_id)) {
    case Binding::ended:
      util::log::infof("trigger", "skipped: wait already ended session={} (Stop won race)",
                       session_id);
      return;
    case Binding::busy:
      util::log::infof("trigger", "fired but overlay busy (logged only) session={} wait={}",
                       session_id, wait_id);
      return;
    case Binding::bound:
      break;
  }

  std::vector<std::string> excluded;
  {
    auto conn = app.state<db::Db>().conn();
    excluded = settings::disabled_card_types(*conn);
  }
  auto card = buffer::serve_and_refill(app, excluded, wait_id);
  if (card)
    util::log::infof("trigger",
                     "fired + overlay bound + card served session={} wait={} card={} type={}",
                     session_id, wait_id, card->id, card->type);
  else
    util::log::infof("trigger",
                     "fired + overlay bound but buffer empty (no card) session={} wait={}",
                     session_id, wait_id);
  const bool show = card.has_value();
  json payload = overlay::overlay_show_payload(card, session_id, wait_id);
  overlay.bind(wait_id, session_id, std::move(card));
  (void)overlay::emit_overlay(app, "overlay:show", std::move(payload), show);
}

}  // namespace zoplin::sessions
