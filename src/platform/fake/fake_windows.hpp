// Windows by label in memory: the three labels exist, each remembers whether it is shown; every
// call is recorded as "show panel", "present panel 42", ….
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/fake/recorded.hpp"
#include "platform/windows.hpp"

namespace zoplin::platform::fake {

// Remembers visibility and page state by label and records the requests made. Showing, hiding and
// presenting share set(), which writes the entry and then updates visible_, while focus only
// writes an entry. The two maps are guarded by mutex_, and the list of calls has a lock of its
// own.
class FakeWindows final : public Windows {
 public:
  bool exists(std::string_view label) const override {
    return label == "overlay" || label == "panel" || label == "onboarding";
  }
  bool is_visible(std::string_view label) const override {
    std::lock_guard guard(mutex_);
    auto it = visible_.find(std::string(label));
    // A label with no entry was never shown or hidden and counts as hidden.
    return it != visible_.end() && it->second;
  }
  void show(std::string_view label) override { set(label, true, "show"); }
  void hide(std::string_view label) override { set(label, false, "hide"); }
  void present(std::string_view label, std::uint32_t event_time) override {
    set(label, true, "present");
    // The time is an entry of its own: presenting "panel" at 42 gives "present panel" and then
    // "time 42", and a call from another thread can land between them.
    calls_.add("time " + std::to_string(event_time));
  }
  void focus(std::string_view label) override { calls_.add("focus " + std::string(label)); }
  // Every page is ready unless set otherwise here.
  void set_page(const std::string& label, bool ready, bool waits_for_show) {
    std::lock_guard guard(mutex_);
    pages_[label] = {ready, waits_for_show};
  }
  bool page_ready(std::string_view label) const override {
    std::lock_guard guard(mutex_);
    auto it = pages_.find(label);
    // A label set_page never named counts as ready here, and as not waiting in
    // page_waits_for_show.
    return it == pages_.end() || it->second.ready;
  }
  bool page_waits_for_show(std::string_view label) const override {
    std::lock_guard guard(mutex_);
    auto it = pages_.find(label);
    return it != pages_.end() && it->second.waits_for_show;
  }
  std::vector<std::string> calls() const { return calls_.all(); }

 private:
  void set(std::string_view label, bool shown, const char* verb) {
    calls_.add(std::string(verb) + " " + std::string(label));
    // The entry is already written, so a request for an unknown label can be seen in calls() but
    // leaves visible_ untouched.
    if (!exists(label)) return;
    std::lock_guard guard(mutex_);
    visible_[std::string(label)] = shown;
  }
  mutable std::mutex mutex_;
  std::map<std::string, bool> visible_;
  struct Page {
    bool ready;
    bool waits_for_show;
  };
  // std::less<> lets find take a string_view directly; visible_ lacks it, so its lookups build a
  // string first.
  std::map<std::string, Page, std::less<>> pages_;
  Recorded<std::string> calls_;
};

}  // namespace zoplin::platform::fake
