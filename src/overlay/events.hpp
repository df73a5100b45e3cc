// Events of the agent waits to the pages: the payloads of "overlay:show", "wait:ended" and
// "agent:blocked", and emit_overlay, the one gate they all pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "db/cards.hpp"
#include "util/json.hpp"

namespace zoplin::overlay {

// {"card", "session_id", "wait_id"}; the card's own keys in ascending order too, null without one.
json overlay_show_payload(const std::optional<db::cards::ServedCard>& card,
                          const std::string& session_id, const std::string& wait_id);
// {"project", "session_id"}; null without a project.
json wait_ended_payload(const std::string& session_id, const std::optional<std::string>& project);
// {"message", "project", "session_id"}; null for an absent message or project.
json agent_blocked_payload(const std::string& session_id, const std::optional<std::string>& project,
                           const std::optional<std::string>& message);

// While do-not-disturb is on, drops the event with a "[zoplin][dnd]" line and answers false.
// Otherwise, when `show`, posts the panel's placement and showing (which sets the tray "waiting")
// to the main thread, then emits the event to every page and answers true. Takes the database
// lock for the do-not-disturb question only; call it with no lock held. Any thread.
bool emit_overlay(App& app, std::string_view event, const json& payload, bool show);

}  // namespace zoplin::overlay
