// get_displays: the list made on the main thread, handed back through shared state.
#include "commands/displays.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/args.hpp"
#include "commands/dispatcher.hpp"
#include "overlay/displays.hpp"

namespace zoplin::commands {
namespace {

// Owned jointly by the caller and the posted closure, so either may go first.
struct Handoff {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::vector<DisplayInfo>> list;
};

}  // namespace

void to_json(ordered_json& out, const DisplayInfo& display) {
  out =
      ordered_json{{"id", display.id}, {"name", display.name}, {"is_primary", display.is_primary}};
}

std::vector<DisplayInfo> get_displays(App& app, std::chrono::milliseconds wait) {
  auto handoff = std::make_shared<Handoff>();
  bool posted = app.platform().main_thread->post_main([&app, handoff] {
    std::vector<DisplayInfo> list;
    for (auto& e : overlay::list_displays_main_thread(app))
      list.push_back({std::move(e.id), std::move(e.name), e.is_primary});
    std::lock_guard guard(handoff->mutex);
    handoff->list = std::move(list);
    handoff->ready.notify_all();
  });
  if (!posted) return {};
  std::unique_lock lock(handoff->mutex);
  if (!handoff->ready.wait_for(lock, wait, [&] { return handoff->list.has_value(); })) return {};
  return std::move(*handoff->list);
}

void register_display_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_displays", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_displays(app)));
  });
}

}  // namespace zoplin::commands
