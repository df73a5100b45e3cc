// The do-not-disturb gate in front of the pages.
#include "overlay/events.hpp"

#include <exception>

#include "db/db.hpp"
#include "overlay/panel.hpp"
#include "settings/dnd.hpp"
#include "settings/store.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::overlay {
namespace {

json optional_text(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

json overlay_show_payload(const std::optional<db::cards::ServedCard>& card,
                          const std::string& session_id, const std::string& wait_id) {
  json payload = json::object();
  payload["card"] = card ? db::cards::to_map(*card) : json(nullptr);
  payload["session_id"] = session_id;
  payload["wait_id"] = wait_id;
  return payload;
}

json wait_ended_payload(const std::string& session_id, const std::optional<std::string>& project) {
  json payload = json::object();
  payload["project"] = optional_text(project);
  payload["session_id"] = session_id;
  return payload;
}

json agent_blocked_payload(const std::string& session_id, const std::optional<std::string>& project,
                           const std::optional<std::string>& message) {
  json payload = json::object();
  payload["message"] = optional_text(message);
  payload["project"] = optional_text(project);
  payload["session_id"] = session_id;
  return payload;
}

bool emit_overlay(App& app, std::string_view event, const json& payload, bool show) {
  bool dnd = false;
  {
    auto conn = app.db().conn();
    dnd = settings::dnd_active(*conn, app.clock());
  }
  if (dnd) {
    util::log::infof("dnd", "suppressed {} (do not disturb)", event);
    return false;
  }
  // The show is posted before the event goes out, so the panel is on its way to the front when
  // the page renders the card.
  // The main thread checks again that the overlay still serves this wait when the show runs.
  if (show)
    overlay::show_overlay(app, payload.is_object()
                                   ? util::jsonx::as_string(payload.value("wait_id", json()))
                                   : std::nullopt);
  try {
    app.platform().events->emit(event, payload);
  } catch (const std::exception& e) {
    util::log::infof("session", "emit {} failed: {}", event, e.what());  // the event is lost
  }
  return true;
}

}  // namespace zoplin::overlay
