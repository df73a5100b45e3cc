// The panel and onboarding pages rig: real windows and the real command table.
#include "desktop/pages_rig.hpp"

#include <stdexcept>

#include <gtk/gtk.h>

#include "commands/table.hpp"
#include "desktop/main_loop.hpp"
#include "platform/page_assets.hpp"
#include "runtime/runtime.hpp"
#include "util/files.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;
using platform::PageCall;
using platform::Reply;

PagesRig::PagesRig(platform::gtk::GtkMainThread& main, util::SysTime now,
                   const std::string& probe_path)
    : clock_(now), fake_(std::make_unique<FakeApp>(AppOptions{.clock = &clock_})) {
  app().set_runtime(std::make_shared<runtime::Runtime>());
  commands::register_all(dispatcher_);
  std::vector<platform::gtk::PageSpec> specs;
  for (auto& spec : platform::gtk::application_pages())
    if (spec.label != "overlay") specs.push_back(spec);
  pages = std::make_shared<platform::gtk::PageWindows>(
      std::move(specs), platform::pages::embedded_assets(), main, false);
  pages->set_command_handler([this](PageCall call, Reply reply) { handle(call, reply); });
  auto probe = util::files::read_all(probe_path, 1u << 20);
  if (!probe) throw std::runtime_error("probe script missing: " + probe_path);
  for (const char* label : {"panel", "onboarding"}) {
    auto* view = pages->find(label)->view();
    WebKitUserScript* script =
        webkit_user_script_new(probe->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
  }
}

PagesRig::~PagesRig() {
  if (auto rt = app().try_runtime()) rt->shutdown();
}

void PagesRig::load(const std::string& label) {
  auto* view = pages->find(label);
  gtk_widget_show(GTK_WIDGET(view->window()));
  view->load();
}

void PagesRig::emit(const std::string& event, const json& payload) { pages->emit(event, payload); }

namespace {
struct EvalResult {
  bool done = false;
  std::optional<std::string> text;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<EvalResult*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_string(value);
      out->text = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  out->done = true;
}
}  // namespace

std::optional<std::string> PagesRig::eval(const std::string& label, const std::string& script) {
  // Held on the heap: a call that times out may still be answered later.
  auto* out = new EvalResult();
  webkit_web_view_evaluate_javascript(pages->find(label)->view(), script.c_str(), -1, nullptr,
                                      nullptr, nullptr, on_evaluated, out);
  // Answers of commands that went through the runtime arrive on the app's main-thread queue.
  auto done = [&] {
    fake_->main_thread().drain();
    return out->done;
  };
  if (!run_until(done, 10s)) return std::nullopt;  // leaked on purpose
  auto text = out->text;
  delete out;
  return text;
}

std::optional<std::string> PagesRig::text(const std::string& label, const std::string& test_id) {
  return eval(label, "(() => { const e = document.querySelector('[data-testid=\"" + test_id +
                         "\"]'); return e ? e.textContent : null; })()");
}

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
  calls_.push_back(call);
  if (!dispatcher_.dispatch(app(), call.command, call.args, reply)) {
    missing.push_back(call.command);
    reply(Err{"Command " + call.command + " not found"});
  }
}

}  // namespace zoplin::test
