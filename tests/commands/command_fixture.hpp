// Calls through the whole command table, as a page would, over a fake app with a manual clock,
// the overlay state and a real runtime for the commands that run on the blocking pool.
#pragma once

#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "overlay/state.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_app.hpp"
#include "util/clock.hpp"

namespace zoplin::test {

// 2026-03-01 10:00 UTC.
util::SysTime fixture_start();

class CommandFixture {
 public:
  explicit CommandFixture(AppOptions options = {});
  ~CommandFixture();

  App& app() { return fake_.app(); }
  FakeApp& fake() { return fake_; }
  db::Db& db() { return fake_.db(); }
  util::ManualClock& clock() { return clock_; }
  overlay::OverlayState& overlay() { return app().overlay_state(); }
  commands::Dispatcher& dispatcher() { return dispatcher_; }

  // Dispatches and waits (running the main thread's queue) for the answer: "ok {json}",
  // "error {text}", or "unhandled" for a name the table does not hold.
  std::string call(const std::string& name, const json& args = json::object());

  // Runs statements on the store; throws when one fails.
  void sql(const std::string& text);
  std::int64_t count(const std::string& query);
  std::optional<std::string> text(const std::string& query);

 private:
  util::ManualClock clock_{fixture_start()};
  FakeApp fake_;
  commands::Dispatcher dispatcher_;
};

}  // namespace zoplin::test
