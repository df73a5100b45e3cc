// The bundle's panel and onboarding pages in their windows, answered by the real command table
// over a fake app with a migrated store and a manual clock, for the desktop smoke tests. A probe
// script reports page problems; `text` reads the document as the page drew it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"
#include "support/fake_app.hpp"
#include "util/clock.hpp"

namespace zoplin::test {

class PagesRig {
 public:
  // `probe_path`: tests/fixtures/pages/page_probe.js. The pages of `labels` are created, not
  // loaded.
  PagesRig(platform::gtk::GtkMainThread& main, util::SysTime now, const std::string& probe_path,
           const std::vector<std::string>& labels = {"panel", "onboarding"});
  ~PagesRig();

  void load(const std::string& label);
  void emit(const std::string& event, const json& payload);
  // The result of a script in the page, as text (null when it failed); runs the main loop.
  std::optional<std::string> eval(const std::string& label, const std::string& script);
  // The text of the first element with this test id, or null when there is none.
  std::optional<std::string> text(const std::string& label, const std::string& test_id);
  bool click(const std::string& label, const std::string& test_id);

  // Commands the pages sent, probes left out.
  std::vector<std::string> sent(const std::string& name) const;
  // Commands sent that the table does not hold, answered "not found" as the application does.
  std::vector<std::string> missing;
  std::vector<std::string> problems;
  // Paints a page reported with "probe:painted", by id, with the time each arrived.
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> painted;

  App& app() { return fake_->app(); }
  db::Db& db() { return fake_->db(); }

  std::shared_ptr<platform::gtk::PageWindows> pages;

 private:
  void handle(const platform::PageCall& call, const platform::Reply& reply);

  util::ManualClock clock_;
  std::unique_ptr<FakeApp> fake_;
  commands::Dispatcher dispatcher_;
  std::vector<platform::PageCall> calls_;
};

}  // namespace zoplin::test
