// The delayed trigger: how long a wait lasts before it asks for the overlay, and the decision it
// then makes (do-not-disturb, a wait already ended, a busy overlay, else a card for the wait).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "db/sqlite.hpp"

namespace zoplin::sessions {

// The trigger's decision for the session's open wait. Runs on a runtime thread when the delay has
// passed, with no lock held.
void fire_trigger(App& app, const std::string& session_id);

}  // namespace zoplin::sessions
