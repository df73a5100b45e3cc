// The command fixture.
#include "command_fixture.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "commands/table.hpp"
#include "db/db.hpp"

namespace zoplin::test {

using namespace std::chrono;

// Turns a command's asynchronous reply into a string a test can compare, and gives direct SQL
// access to the same store for setup and checks. A call goes through the dispatcher, then drains
// the main-thread queue until the reply sink has stored its text. The SQL helpers take a
// connection for each call and give it back on return.
util::SysTime fixture_start() { return util::SysTime(sys_days{2026y / 3 / 1} + hours{10}); }

namespace {
// A clock already set by the test wins; otherwise the app runs on clock_, which must be declared
// before fake_ so that it exists by now.
AppOptions with_clock(AppOptions options, const util::Clock* clock) {
  if (!options.clock) options.clock = clock;
  return options;
}
}  // namespace

CommandFixture::CommandFixture(AppOptions options)
    : fake_(with_clock(std::move(options), &clock_)) {
  app().set_overlay_state(std::make_shared<overlay::OverlayState>());
  app().set_runtime(std::make_shared<runtime::Runtime>());
  commands::register_all(dispatcher_);
}

CommandFixture::~CommandFixture() {
  // Runs before any member is destroyed, while the app and clock that pool tasks may use still
  // exist.
  if (auto rt = app().try_runtime()) rt->shutdown();
}

std::string CommandFixture::call(const std::string& name, const json& args) {
  // Shared with the sink: a dropped task's reply may answer from a pool thread.
  struct Out {
    std::mutex mutex;
    std::optional<std::string> text;
  };
  auto out = std::make_shared<Out>();
  auto answer = [out] {
    std::lock_guard guard(out->mutex);
    return out->text;
  };
  {
    platform::Reply reply([out](platform::Answer a) {
      std::lock_guard guard(out->mutex);
      out->text = a ? "ok " + a->dump() : "error " + a.error();
    });
    if (!dispatcher_.dispatch(app(), name, args, reply)) return "unhandled";
  }
  // Real time, since the manual clock would never reach a deadline by itself.
  auto deadline = steady_clock::now() + seconds(10);
  while (!answer() && steady_clock::now() < deadline) {
    fake_.main_thread().drain();
    std::this_thread::sleep_for(milliseconds(1));
  }
  return answer().value_or("no answer");
}

void CommandFixture::sql(const std::string& text) {
  auto conn = db().conn();
  if (auto r = conn->exec(text); !r) throw std::runtime_error(r.error());
}

std::int64_t CommandFixture::count(const std::string& query) {
  auto conn = db().conn();
  // A failed read gives -1, which no COUNT(*) can return.
  return db::read_int(*conn, query).value_or(-1);
}

std::optional<std::string> CommandFixture::text(const std::string& query) {
  auto conn = db().conn();
  return db::read_text(*conn, query);
}

}  // namespace zoplin::test
