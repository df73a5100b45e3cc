// The overlay page rig: the bundle's overlay in its panel with a recording command handler.
#include "desktop/overlay_page_rig.hpp"

#include <cmath>
#include <stdexcept>

#include <gtk/gtk.h>

#include "platform/page_assets.hpp"
#include "util/files.hpp"

namespace zoplin::test {

using platform::PageCall;
using platform::Reply;

OverlayPageRig::OverlayPageRig(platform::gtk::GtkMainThread& main, const std::string& probe_path) {
  std::vector<platform::gtk::PageSpec> specs;
  for (auto& spec : platform::gtk::application_pages())
    if (spec.label == "overlay") specs.push_back(spec);
  pages = std::make_shared<platform::gtk::PageWindows>(
      std::move(specs), platform::pages::embedded_assets(), main, false);
  // Set before the load at the end, so the page's first commands find a handler. It captures this,
  // so the rig has to stay in place while the page can still send commands.
  pages->set_command_handler([this](PageCall call, Reply reply) { handle(call, reply); });
  auto probe = util::files::read_all(probe_path, 1u << 20);
  if (!probe) throw std::runtime_error("probe script missing: " + probe_path);
  auto* view = pages->find("overlay")->view();
  // Injected at document start, the probe runs before the page's own scripts, so it has to be
  // added before the load.
  WebKitUserScript* script =
      webkit_user_script_new(probe->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  // The content manager holds its own reference; this drops the one from webkit_user_script_new.
  webkit_user_script_unref(script);

  panel = std::make_unique<platform::gtk::GtkFloatingPanel>(pages);
  if (auto converted = panel->convert(); !converted) throw std::runtime_error(converted.error());
  // A starting height of 300, used until the page's first resize_overlay.
  panel->set_frame({900, 300, kOverlayWidth, 300}, 300);
  panel->show_without_activating();
  pages->find("overlay")->load();
}

void OverlayPageRig::emit(const std::string& event, const json& payload) {
  pages->emit(event, payload);
}

// Searches calls, where handle never puts the two probe commands; look for those in problems and
// painted.
std::vector<PageCall> OverlayPageRig::commands(const std::string& name) const {
  std::vector<PageCall> found;
  for (const auto& call : calls)
    if (call.command == name) found.push_back(call);
  return found;
}

// Each path replies exactly once. The probe commands return before the recording, get_settings
// gets an empty object, and every other command gets null after its effect on the panel.
void OverlayPageRig::handle(const PageCall& call, const Reply& reply) {
  if (call.command == "probe:problem") {
    problems.push_back(call.args.value("text", ""));
    return reply(json(nullptr));
  }
  if (call.command == "probe:painted") {
    painted.emplace_back(call.args.value("id", ""), Clock::now());
    return reply(json(nullptr));
  }
  calls.push_back(call);
  if (call.command == "get_settings") return reply(json::object());
  // Rounded up so that a fractional height is not cut off: 187.2 makes the panel 188 tall. A call
  // without a height counts as 0.
  if (call.command == "resize_overlay") {
    // What the overlay command does with the height, less its clamping.
    last_height = static_cast<int>(std::ceil(call.args.value("height", 0.0)));
    panel->resize({kOverlayWidth, static_cast<double>(last_height)});
  }
  // The session's compositor keeps the panel clear, taking no clicks, until the page painted.
  if (call.command == "overlay_painted") panel->page_painted();
  reply(json(nullptr));
}

}  // namespace zoplin::test
