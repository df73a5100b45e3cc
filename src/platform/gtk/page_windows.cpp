// Creating the windows in one web process and reaching them by label.
#include "platform/gtk/page_windows.hpp"

#include "platform/gtk/page_scheme.hpp"
#include "util/json.hpp"

namespace zoplin::platform::gtk {

std::vector<PageSpec> application_pages() {
  return {
      {"panel", "Zoplin \u2014 Settings", "panel.html", 560, 720, true, true, false},
      {"overlay", "", "overlay.html", 320, 300, false, false, true},
      {"onboarding", "Welcome to Zoplin", "onboarding.html", 520, 660, false, true, false, true},
  };
}

PageWindows::PageWindows(std::vector<PageSpec> specs, pages::AssetSource assets, MainThread& main,
                         bool developer_tools)
    : main_(main),
      context_(GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new())),
      handler_(std::make_shared<PageCommandHandler>()) {
  // The web process runs in WebKit's bubblewrap sandbox; set before the first one is started.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  // The pages come from the executable: no HTTP cache, no back-forward cache, small memory caches.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_.get(), std::move(assets));
  for (auto& spec : specs) {
    // Every view after the first shares the first one's web process.
    WebKitWebView* related = views_.empty() ? nullptr : views_.front()->view();
    bool onboarding = spec.label == "onboarding";
    views_.push_back(std::make_unique<PageView>(std::move(spec), context_.get(), related, main_,
                                                handler_, developer_tools));
    if (onboarding) gtk_window_set_position(views_.back()->window(), GTK_WIN_POS_CENTER);
  }
}

PageWindows::~PageWindows() {
  // The views go before the context they were made in.
  views_.clear();
}

void PageWindows::load_all() {
  for (auto& view : views_) view->load();
}

PageView* PageWindows::find(std::string_view label) const {
  for (const auto& view : views_)
    if (view->label() == label) return view.get();
  return nullptr;
}

void PageWindows::emit(std::string_view event, const json& payload) {
  main_.post_main([this, event = std::string(event), text = util::jsonx::dump(payload)] {
    for (auto& view : views_) view->emit(event, text);
  });
}

bool GtkWindows::exists(std::string_view label) const { return pages_->find(label) != nullptr; }

bool GtkWindows::is_visible(std::string_view label) const {
  auto* view = pages_->find(label);
  return view && gtk_widget_get_visible(GTK_WIDGET(view->window()));
}

bool GtkWindows::page_ready(std::string_view label) const {
  auto* view = pages_->find(label);
  return view && view->ready();
}

bool GtkWindows::page_waits_for_show(std::string_view label) const {
  auto* view = pages_->find(label);
  return view && view->waits_for_show();
}

void GtkWindows::show(std::string_view label) {
  if (auto* view = pages_->find(label)) gtk_widget_show(GTK_WIDGET(view->window()));
}

void GtkWindows::hide(std::string_view label) {
  if (auto* view = pages_->find(label)) gtk_widget_hide(GTK_WIDGET(view->window()));
}

void GtkWindows::present(std::string_view label, std::uint32_t event_time) {
  if (auto* view = pages_->find(label))
    gtk_window_present_with_time(view->window(), event_time ? event_time : GDK_CURRENT_TIME);
}

void GtkWindows::focus(std::string_view label) {
  if (auto* view = pages_->find(label)) gtk_widget_grab_focus(GTK_WIDGET(view->view()));
}

}  // namespace zoplin::platform::gtk
