// The three windows of the application with their pages, one web process for all of them, and the
// seam's window, event and bridge interfaces over them. Main thread, except where noted.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/events.hpp"
#include "platform/gtk/page_view.hpp"
#include "platform/page_assets.hpp"
#include "platform/page_bridge.hpp"
#include "platform/windows.hpp"

namespace zoplin::platform::gtk {

class PageWindows {
 public:
  // Creates the windows hidden, over one web context serving `assets`; pages load with load_all.
  PageWindows(std::vector<PageSpec> specs, pages::AssetSource assets, MainThread& main,
              bool developer_tools);
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  void load_all();
  // The view of a label; null for an unknown one.
  PageView* find(std::string_view label) const;
  void set_command_handler(PageCommandHandler handler) { *handler_ = std::move(handler); }
  // Any thread: the event reaches every page on the main thread.
  void emit(std::string_view event, const json& payload);

 private:
  MainThread& main_;
  GObjectPtr<WebKitWebContext> context_;
  std::shared_ptr<PageCommandHandler> handler_;
  std::vector<std::unique_ptr<PageView>> views_;
};

// The seam's interfaces over a shared PageWindows.
class GtkWindows final : public Windows {
 public:
  explicit GtkWindows(std::shared_ptr<PageWindows> pages) : pages_(std::move(pages)) {}
  bool exists(std::string_view label) const override;
  bool is_visible(std::string_view label) const override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void present(std::string_view label, std::uint32_t event_time) override;
  void focus(std::string_view label) override;
  bool page_ready(std::string_view label) const override;
  bool page_waits_for_show(std::string_view label) const override;
  PageWindows& pages() const { return *pages_; }

 private:
  std::shared_ptr<PageWindows> pages_;
};

class GtkEvents final : public Events {
 public:
  explicit GtkEvents(std::shared_ptr<PageWindows> pages) : pages_(std::move(pages)) {}
  void emit(std::string_view event, const json& payload) override { pages_->emit(event, payload); }

 private:
  std::shared_ptr<PageWindows> pages_;
};

class GtkPageBridge final : public PageBridge {
 public:
  explicit GtkPageBridge(std::shared_ptr<PageWindows> pages) : pages_(std::move(pages)) {}
  void set_command_handler(PageCommandHandler handler) override {
    pages_->set_command_handler(std::move(handler));
  }

 private:
  std::shared_ptr<PageWindows> pages_;
};

}  // namespace zoplin::platform::gtk
