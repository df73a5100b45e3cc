// Building the display list from the platform's monitors.
#include "overlay/displays.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include <fmt/format.h>

namespace zoplin::overlay {
namespace {

bool unknown_edid_number(std::uint32_t n) { return n == 0 || n == 0xFFFFFFFFu; }

std::string stable_id(const platform::Monitor& m) {
  // Without a vendor and a model the EDID says nothing that tells monitors apart; the session's
  // output number is the best there is. It is read as a 32-bit display number.
  if (unknown_edid_number(m.vendor) && unknown_edid_number(m.model))
    return std::to_string(static_cast<std::uint32_t>(m.number));
  return fmt::format("v{}m{}s{}", m.vendor, m.model, m.serial);
}

// Appends the rank among equal values to every value that occurs more than once, first included.
template <class Suffix>
void make_unique(const std::vector<std::string*>& values, Suffix suffix) {
  std::map<std::string, int> total;
  for (const auto* v : values) ++total[*v];
  std::map<std::string, int> seen;
  for (auto* v : values) {
    if (total[*v] < 2) continue;
    int k = ++seen[*v];
    *v = suffix(*v, k);
  }
}

}  // namespace

std::vector<DisplayEntry> display_entries(const std::vector<platform::Monitor>& monitors) {
  // X11 need not put the primary monitor at the origin, so the desktop's flag decides; only when
  // it flags none does the monitor at the origin count as primary.
  bool any_flagged = std::any_of(monitors.begin(), monitors.end(),
                                 [](const platform::Monitor& m) { return m.primary; });
  std::vector<DisplayEntry> out;
  out.reserve(monitors.size());
  for (const auto& m : monitors) {
    DisplayEntry e;
    e.id = stable_id(m);
    e.screen_number = std::to_string(m.number);
    e.name = m.name;
    e.frame_x = m.frame.x;
    e.frame_y = m.frame.y;
    e.frame_w = m.frame.width;
    e.frame_h = m.frame.height;
    e.visible_x = m.visible.x;
    e.visible_y = m.visible.y;
    e.visible_w = m.visible.width;
    e.visible_h = m.visible.height;
    e.is_primary = any_flagged ? m.primary : (m.frame.x == 0 && m.frame.y == 0);
    out.push_back(std::move(e));
  }
  std::vector<std::string*> ids, names;
  for (auto& e : out) {
    ids.push_back(&e.id);
    names.push_back(&e.name);
  }
  make_unique(ids, [](const std::string& v, int k) { return fmt::format("{}#{}", v, k); });
  make_unique(names, [](const std::string& v, int k) { return fmt::format("{} ({})", v, k); });
  return out;
}

std::vector<DisplayEntry> list_displays_main_thread(App& app) {
  auto& p = app.platform();
  if (!p.main_thread->on_main_thread()) return {};
  return display_entries(p.monitors->list());
}

}  // namespace zoplin::overlay
