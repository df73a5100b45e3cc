// focus_session's row: the session id read, the request handed to the focus worker.
#include "commands/focus.hpp"

#include "commands/dispatcher.hpp"
#include "focus/raise.hpp"

namespace zoplin::commands {

Result<FocusSessionArgs> FocusSessionArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string id, r.text("sessionId"));
  return FocusSessionArgs{std::move(id)};
}

void register_focus_commands(Dispatcher& d) {
  d.on_main<FocusSessionArgs>("focus_session", [](App& app, const FocusSessionArgs& a) {
    focus::focus_session(app, a.session_id);
    return Answer(ordered_json(nullptr));
  });
}

}  // namespace zoplin::commands
