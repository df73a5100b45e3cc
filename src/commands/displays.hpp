// The display list for the panel's display menu.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

struct DisplayInfo {
  std::string id;
  std::string name;
  bool is_primary = false;
};
void to_json(ordered_json& out, const DisplayInfo& display);

inline constexpr std::chrono::seconds kDisplaysWait{2};

// The connected displays, asked for on the main thread. On the main thread the answer is there
// at once; from another thread the caller waits at most `wait` and then answers the empty list.
// A closure that runs after the caller gave up writes into state the two share, never into the
// caller's frame.
std::vector<DisplayInfo> get_displays(App& app, std::chrono::milliseconds wait = kDisplaysWait);

void register_display_commands(Dispatcher& d);

}  // namespace zoplin::commands
