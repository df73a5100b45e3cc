// The panel and onboarding pages rig: real windows and the real command table.
#include "desktop/pages_rig.hpp"

#include <algorithm>
#include <stdexcept>

#include <gtk/gtk.h>

#include "commands/table.hpp"
#include "desktop/page_eval.hpp"
#include "platform/page_assets.hpp"
#include "runtime/runtime.hpp"
#include "util/files.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;
using platform::PageCall;
using platform::Reply;

// Builds the windows without loading them, so a test can still emit or set app state before a page
// runs. The clock is handed to the fake app by address, so clock_ must stay declared before fake_
// to be built first and destroyed last.
PagesRig::PagesRig(platform::gtk::GtkMainThread& main, util::SysTime now,
                   const std::string& probe_path, const std::vector<std::string>& labels)
    : clock_(now), fake_(std::make_unique<FakeApp>(AppOptions{.clock = &clock_})) {
  app().set_runtime(std::make_shared<runtime::Runtime>());
  commands::register_all(dispatcher_);
  std::vector<platform::gtk::PageSpec> specs;
  // Windows follow the order of application_pages(), not that of labels.
  for (auto& spec : platform::gtk::application_pages())
    if (std::find(labels.begin(), labels.end(), spec.label) != labels.end()) specs.push_back(spec);
  pages = std::make_shared<platform::gtk::PageWindows>(
      std::move(specs), platform::pages::embedded_assets(), main, false);
  pages->set_command_handler(
      [this](const PageCall& call, const Reply& reply) { handle(call, reply); });
  auto probe = util::files::read_all(probe_path, 1u << 20);
  if (!probe) throw std::runtime_error("probe script missing: " + probe_path);
  // The probe has to be added before a page loads: it is injected at document start, so a document
  // already open would run without it.
  for (const auto& label : labels) {
    auto* view = pages->find(label)->view();
    WebKitUserScript* script =
        webkit_user_script_new(probe->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
  }
}

PagesRig::~PagesRig() {
  // Stops the runtime while the fake app and the dispatcher its commands use still exist.
  if (auto rt = app().try_runtime()) rt->shutdown();
}

void PagesRig::load(const std::string& label) {
  auto* view = pages->find(label);
  gtk_widget_show(GTK_WIDGET(view->window()));
  view->load();
}

void PagesRig::emit(const std::string& event, const json& payload) { pages->emit(event, payload); }

// The rig drains that queue nowhere else, so waiting for such an answer with run_until alone
// leaves it queued; poll through eval, text or click.
std::optional<std::string> PagesRig::eval(const std::string& label, const std::string& script) {
  // Answers of commands that went through the runtime arrive on the app's main-thread queue.
  return evaluate(pages->find(label)->view(), script, [&] { fake_->main_thread().drain(); });
}

// An element without text gives an empty string, a missing one null. The id is pasted into the
// selector unescaped, so it must hold no quotes or backslashes.
std::optional<std::string> PagesRig::text(const std::string& label, const std::string& test_id) {
  return eval(label, "(() => { const e = document.querySelector('[data-testid=\"" + test_id +
                         "\"]'); return e ? e.textContent : null; })()");
}

// False covers a missing element, a failed script and a timeout alike. True means the click was
// made, not that a command it sent has been answered.
bool PagesRig::click(const std::string& label, const std::string& test_id) {
  return eval(label, "(() => { const e = document.querySelector('[data-testid=\"" + test_id +
                         "\"]'); if (!e) return 'none'; e.click(); return 'clicked'; })()") ==
         "clicked";
}

std::vector<std::string> PagesRig::sent(const std::string& name) const {
  std::vector<std::string> found;
  for (const auto& call : calls_)
    if (call.command == name) found.push_back(call.args.dump());
  return found;
}

void PagesRig::handle(const PageCall& call, const Reply& reply) {
  if (call.command == "probe:problem") {
    problems.push_back(call.args.value("text", ""));
    return reply(json(nullptr));
  }
  if (call.command == "probe:painted") {
    painted.emplace_back(call.args.value("id", ""), std::chrono::steady_clock::now());
    return reply(json(nullptr));
  }
  // Recorded before dispatch, so an unknown command appears in both sent() and missing, while the
  // probe reports above returned early and appear in neither.
  calls_.push_back(call);
  if (!dispatcher_.dispatch(app(), call.command, call.args, reply)) {
    missing.push_back(call.command);
    reply(Err{"Command " + call.command + " not found"});
  }
}

}  // namespace zoplin::test
