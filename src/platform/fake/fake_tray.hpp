// A tray icon that remembers whether it was put up, every picture it was given and every menu it
// was handed, keeps the marks and switches of the menus up to date, and lets a test act as the
// user (choose a row, flip a switch, open the menu). With echo on, also writes to the log.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/fake/recorded.hpp"
#include "platform/tray.hpp"
#include "util/log.hpp"

namespace zoplin::platform::fake {

class FakeTray final : public Tray {
 public:
  void show() override {
    if (echo_) util::log::info("platform", "tray icon shown");
    ++shown_;
  }
  // How often show was called.
  int shown() const { return shown_; }
  void set_icon(TrayIcon icon) override {
    if (echo_) util::log::infof("platform", "tray icon {}", name(icon));
    icons_.add(icon);
  }

  void set_menu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink) override {
    std::lock_guard guard(mutex_);
    menus_.push_back(model);
    sink_ = std::move(sink);
  }
  void set_mark(std::int64_t tag, bool on) override {
    std::lock_guard guard(mutex_);
    if (menus_.empty()) return;
    if (auto* row = find(menus_.back().rows, TrayRowKind::action, tag)) row->on = on;
  }
  void set_switch(std::size_t index, bool on) override {
    std::lock_guard guard(mutex_);
    if (menus_.empty()) return;
    if (auto* row = find(menus_.back().rows, TrayRowKind::toggle, static_cast<std::int64_t>(index)))
      row->on = on;
  }

  // The menus handed over so far, the last one as it is marked now.
  std::size_t menu_count() const {
    std::lock_guard guard(mutex_);
    return menus_.size();
  }
  TrayMenuModel menu() const { return menu_at(menu_count() - 1); }
  TrayMenuModel menu_at(std::size_t k) const {
    std::lock_guard guard(mutex_);
    return k < menus_.size() ? menus_[k] : TrayMenuModel{};
  }
  // The action row `tag` of the current menu, and whether it is marked; the switch of a row.
  std::optional<TrayRow> row(std::int64_t tag) const { return row_in(menu(), tag); }
  bool marked(std::int64_t tag) const { return row(tag).value_or(TrayRow{}).on; }
  bool switch_on(std::size_t index) const {
    auto m = menu();
    auto* r = find(m.rows, TrayRowKind::toggle, static_cast<std::int64_t>(index));
    return r && r->on;
  }

  // The user chooses row `tag` of menu `k` (the current one by default); false without such a row.
  bool choose(std::int64_t tag) { return choose_in(menu_count() - 1, tag); }
  bool choose_in(std::size_t k, std::int64_t tag) {
    auto r = row_in(menu_at(k), tag);
    auto s = sink_now();
    if (!r || !s) return false;
    s->on_action(r->tag, r->value);
    return true;
  }
  // The user flips switch row `index`, which then shows the other state.
  void flip(std::size_t index) {
    bool now = !switch_on(index);
    set_switch(index, now);
    if (auto s = sink_now()) s->toggle_switch(index, now);
  }
  // The user opens the menu.
  void open() {
    if (auto s = sink_now()) s->before_popup();
  }

  std::vector<TrayIcon> icons() const { return icons_.all(); }
  void set_echo(bool on) { echo_ = on; }

  static const char* name(TrayIcon icon) {
    switch (icon) {
      case TrayIcon::waiting:
        return "waiting";
      case TrayIcon::ready:
        return "ready";
      case TrayIcon::idle:
        break;
    }
    return "idle";
  }

 private:
  // An action row by tag, or a toggle row by switch index, searched through the submenus.
  template <class Rows>
  static auto find(Rows& rows, TrayRowKind kind, std::int64_t key) -> decltype(&rows.front()) {
    for (auto& r : rows) {
      if (r.kind == kind &&
          (kind == TrayRowKind::toggle ? static_cast<std::int64_t>(r.switch_index) == key
                                       : r.tag == key))
        return &r;
      if (auto* inner = find(r.children, kind, key)) return inner;
    }
    return nullptr;
  }
  static std::optional<TrayRow> row_in(const TrayMenuModel& m, std::int64_t tag) {
    if (auto* r = find(m.rows, TrayRowKind::action, tag)) return *r;
    return std::nullopt;
  }
  std::shared_ptr<TrayMenuSink> sink_now() const {
    std::lock_guard guard(mutex_);
    return sink_.lock();
  }

  std::atomic<int> shown_{0};
  Recorded<TrayIcon> icons_;
  std::atomic<bool> echo_{false};
  mutable std::mutex mutex_;
  std::vector<TrayMenuModel> menus_;
  std::weak_ptr<TrayMenuSink> sink_;
};

}  // namespace zoplin::platform::fake
