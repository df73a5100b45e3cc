// One window of the application showing one page of the bundle: the GTK window, its web view and
// the page's end of the bridge (commands in, events out). Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_spec.hpp"
#include "platform/main_thread.hpp"
#include "platform/page_bridge.hpp"
#include "platform/reload_backoff.hpp"

namespace zoplin::platform::gtk {

// Messages over this size are refused before they are parsed.
inline constexpr std::size_t kMaxMessageBytes = 1u << 20;
// Events kept for a page that has not reported ready; the oldest go first.
inline constexpr std::size_t kMaxQueuedEvents = 256;

class PageView {
 public:
  // `related` (may be null) shares its web context and web process; without it the view gets
  // `context`. The main thread and the handler outlive the view.
  PageView(PageSpec spec, WebKitWebContext* context, WebKitWebView* related, MainThread& main,
           const std::shared_ptr<PageCommandHandler>& handler, bool developer_tools);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  const std::string& label() const { return spec_.label; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }

  // Loads the window's page from the bundle; one loaded when shown waits for its window's first
  // showing (its events wait in the queue meanwhile).
  void load();
  // Loads any address (tests); the navigation policy still applies to what the page does.
  void load_uri(const std::string& uri);
  // Delivers the event now when the page is ready, else keeps it until it is: also while the page
  // loads again after its web process ended.
  void emit(const std::string& event, const std::string& payload_json);
  bool ready() const { return ready_; }
  // A page loaded when shown whose window has not been shown yet.
  bool waits_for_show() const { return waits_for_show_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) noexcept;
  static gboolean on_reload_due(gpointer self) noexcept;
  static void on_first_show(GtkWidget*, gpointer self) noexcept;

  void load_page();
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void set_ready();
  void deliver(const std::string& event, const std::string& payload_json);
  void make_transparent();
  void web_process_ended(WebKitWebProcessTerminationReason reason);

  PageSpec spec_;
  MainThread& main_;
  std::shared_ptr<PageCommandHandler> handler_;
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list; destroyed in the destructor
  WebKitWebView* view_ = nullptr;  // a child of window_
  GObjectPtr<WebKitUserContentManager> content_;
  SignalConnection message_signal_;
  SignalConnection first_show_signal_;  // while a page loaded when shown waits for it
  std::deque<std::pair<std::string, std::string>> queued_;
  bool ready_ = false;
  bool waits_for_show_ = false;
  ReloadBackoff reload_backoff_;
  guint reload_source_ = 0;  // a reload waiting out its pause
};

}  // namespace zoplin::platform::gtk
