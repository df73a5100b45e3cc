// A page's window and web view, the bridge messages it receives and the events it is sent.
#include "platform/gtk/page_view.hpp"

#include "platform/page_assets.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

constexpr const char* kHandlerName = "zoplin";
constexpr const char* kEmitBody = "return window.__emit(name, JSON.parse(json));";

std::string envelope(const Answer& answer) {
  ordered_json out = answer ? ordered_json{{"ok", true}, {"value", *answer}}
                            : ordered_json{{"ok", false}, {"error", answer.error()}};
  return util::jsonx::dump(out);
}

// One pending WebKit reply with the script context that makes its value. Answered and released
// on the main thread; one that is never answered is rejected with "cancelled" there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, MainThread& main)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::ref(context)),
        main_(main) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Off the main thread only after the loop ended, when WebKit is going too: left to it.
    if (!main_.on_main_thread()) {
      context_.release();
      return;
    }
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "cancelled");
    webkit_script_message_reply_unref(reply_);
  }
  void answer(const std::string& text) {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    answered_ = true;
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  MainThread& main_;
  bool answered_ = false;
};

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void emitted(GObject* view, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error) util::log::errorf("pages", "event not delivered: {}", error->message);
}

}  // namespace

PageView::PageView(PageSpec spec, WebKitWebContext* context, WebKitWebView* related,
                   MainThread& main, const std::shared_ptr<PageCommandHandler>& handler,
                   bool developer_tools)
    : spec_(std::move(spec)),
      main_(main),
      handler_(handler),
      content_(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         kHandlerName, nullptr);
  message_signal_ = SignalConnection(
      content_.get(), g_signal_connect(content_.get(), "script-message-with-reply-received::zoplin",
                                       G_CALLBACK(on_message), this));

  GtkWidget* view = related
                        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content_.get(), nullptr))
                        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content_.get(), nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Pages write to the clipboard from a click only; no script reads it (or writes it unasked).
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!spec_.title.empty()) gtk_window_set_title(window(), spec_.title.c_str());
  gtk_window_set_default_size(window(), spec_.width, spec_.height);
  gtk_window_set_resizable(window(), spec_.resizable);
  gtk_window_set_decorated(window(), spec_.decorated);
  // Closing hides: the windows live as long as the program.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), view);
  if (spec_.transparent) make_transparent();
  gtk_widget_show(view);
}

PageView::~PageView() {
  if (reload_source_) g_source_remove(reload_source_);
  first_show_signal_.disconnect();
  message_signal_.disconnect();
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

void PageView::make_transparent() {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  // Without a compositor the clear pixels would be black: the page keeps its opaque background.
  if (!rgba || !gdk_screen_is_composited(screen)) return;
  gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(clear_background), nullptr);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

void PageView::load() {
  if (spec_.load_when_shown && !gtk_widget_get_visible(window_)) {
    first_show_signal_ = SignalConnection(
        window_, g_signal_connect(window_, "show", G_CALLBACK(on_first_show), this));
    waits_for_show_ = true;
    return;
  }
  load_page();
}

void PageView::load_page() { load_uri(std::string(pages::kPrefix) + spec_.page); }

void PageView::on_first_show(GtkWidget*, gpointer self) noexcept {
  auto* view = static_cast<PageView*>(self);
  view->first_show_signal_.disconnect();
  view->waits_for_show_ = false;
  try {
    view->load_page();
  } catch (const std::exception& e) {
    util::log::errorf("pages", "{} not loaded: {}", view->spec_.label, e.what());
  }
}

void PageView::load_uri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void PageView::emit(const std::string& event, const std::string& payload_json) {
  if (ready_) {
    deliver(event, payload_json);
    return;
  }
  if (queued_.size() == kMaxQueuedEvents) queued_.pop_front();
  queued_.emplace_back(event, payload_json);
}

void PageView::deliver(const std::string& event, const std::string& payload_json) {
  // GVariant arguments carry strings well and booleans or arrays badly: the payload goes as JSON.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "json", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kEmitBody, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, emitted, nullptr);
}

void PageView::set_ready() {
  ready_ = true;
  util::log::infof("pages", "{} ready", spec_.label);
  auto queued = std::move(queued_);
  queued_.clear();
  for (const auto& [event, payload] : queued) deliver(event, payload);
}

gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) noexcept {
  try {
    static_cast<PageView*>(self)->handle_message(value, reply);
  } catch (const std::exception& e) {
    util::log::errorf("bridge", "message failed: {}", e.what());
  } catch (...) {
    util::log::error("bridge", "message failed: unknown exception");
  }
  return TRUE;
}

void PageView::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // From here the reply is answered exactly once: by the pending reply, or right here.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), main_);
  auto answer_now = [&](const Answer& answer) { pending->answer(envelope(answer)); };

  GCharPtr text(jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr);
  if (!text) return answer_now(Err{"invalid message"});
  std::string_view message(text.get());
  if (message.size() > kMaxMessageBytes) return answer_now(Err{"message too large"});
  auto parsed = util::jsonx::parse(message);
  if (!parsed || !parsed->is_object()) return answer_now(Err{"invalid message"});
  if (parsed->value("ready", false) == true) {
    set_ready();
    return answer_now(json(nullptr));
  }
  auto command = parsed->find("cmd");
  if (command == parsed->end() || !command->is_string()) return answer_now(Err{"invalid message"});
  json args = parsed->contains("args") ? (*parsed)["args"] : json::object();

  MainThread& main = main_;
  Reply answer([pending, &main](const Answer& result) {
    main.post_main([pending, text = envelope(result)] { pending->answer(text); });
  });
  if (!*handler_) return answer(Err{"no command handler"});
  const char* uri = webkit_web_view_get_uri(view_);
  (*handler_)(PageCall{spec_.label, uri ? uri : "", command->get<std::string>(), std::move(args)},
              answer);
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && std::string_view(uri).starts_with(pages::kPrefix)) return FALSE;
  util::log::infof("pages", "navigation refused: {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  // A new document has its own listeners: it reports ready again.
  if (event == WEBKIT_LOAD_STARTED) static_cast<PageView*>(self)->ready_ = false;
}

void PageView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) noexcept {
  try {
    static_cast<PageView*>(self)->web_process_ended(reason);
  } catch (const std::exception& e) {
    util::log::errorf("pages", "reload failed: {}", e.what());
  }
}

void PageView::web_process_ended(WebKitWebProcessTerminationReason reason) {
  // The page is gone with its listeners: events wait for the new one, which asks for what it
  // shows (the overlay its current card) when it starts.
  ready_ = false;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                         : "terminated";
  // A page that waits for its window's first showing was never loaded: it goes on waiting, and
  // its events with it, rather than start a web process of its own for a window nobody sees.
  if (waits_for_show_) return;
  util::log::infof("pages", "web process ended ({}); reloading", why);
  if (reload_source_) return;  // one reload is already waiting
  auto pause = reload_backoff_.on_end(ReloadBackoff::Clock::now());
  // A load rather than WebKit's reload: a reloaded view starts a web process of its own, a loaded
  // one joins its related view's, so the pages share one process again.
  if (pause.count() == 0) {
    load_page();
    return;
  }
  util::log::infof("pages", "{} ended repeatedly: reloading in {} ms", spec_.label, pause.count());
  reload_source_ = g_timeout_add(static_cast<guint>(pause.count()), on_reload_due, this);
}

gboolean PageView::on_reload_due(gpointer self) noexcept {
  auto* page = static_cast<PageView*>(self);
  page->reload_source_ = 0;
  page->load_page();
  return G_SOURCE_REMOVE;
}

}  // namespace zoplin::platform::gtk
