// The refill policy: the kick's checks, one run per kind, the in-flight mark however a run ends,
// and the poller's schedule.
#include "buffer/kick.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "buffer/events.hpp"
#include "buffer/in_flight.hpp"
#include "buffer/poller.hpp"
#include "db/db.hpp"
#include "generator/service.hpp"
#include "runtime/manual_timers.hpp"
#include "support/refill_app.hpp"

namespace zoplin::buffer {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;

// Logs a buffer event stamped `age` ago.
void event_ago(test::RefillApp& h, const std::string& kind, const std::string& event,
               std::chrono::seconds age) {
  auto conn = h.db().conn();
  util::ManualClock then(util::system_clock().now() - age);
  log_buffer_event(*conn, kind, event, json::object(), then);
}

// Kicks the kind and tells whether a run started (it wrote its refill_start).
bool kick_started(test::RefillApp& h, const std::string& kind) {
  auto before = h.events(kind, "refill_start");
  kick_refill(h.app(), db::parse_card_kind(kind).value());
  EXPECT_TRUE(h.wait_idle());
  return h.events(kind, "refill_start") > before;
}

TEST(KickRefill, ChecksSwitchBackoffAndStock) {
  struct Case {
    const char* name;
    std::string kind;
    std::function<void(test::RefillApp&)> setup;
    bool starts;
  } cases[] = {
      {"vocab at its threshold", "vocab", [](auto& h) { h.ready_cards("vocab", 20); }, true},
      {"vocab above it", "vocab", [](auto& h) { h.ready_cards("vocab", 21); }, false},
      {"news at its threshold", "news", [](auto& h) { h.ready_cards("news", 5); }, true},
      {"news above it", "news", [](auto& h) { h.ready_cards("news", 6); }, false},
      {"news switched off", "news",
       [](auto& h) { h.sql("UPDATE settings SET value = 'false' WHERE key = 'news_enabled'"); },
       false},
      {"a switch that is not a boolean counts as on", "news",
       [](auto& h) { h.sql("UPDATE settings SET value = '0' WHERE key = 'news_enabled'"); }, true},
      {"a missing switch counts as on", "concept",
       [](auto& h) { h.sql("DELETE FROM settings WHERE key = 'domain_enabled'"); }, true},
      {"vocab switched off", "vocab",
       [](auto& h) { h.sql("UPDATE settings SET value = 'false' WHERE key = 'lang_enabled'"); },
       false},
      {"a failure 590 s ago", "vocab", [](auto& h) { event_ago(h, "vocab", "refill_fail", 590s); },
       false},
      {"a failure 600 s ago", "vocab", [](auto& h) { event_ago(h, "vocab", "refill_fail", 600s); },
       true},
      {"a failure followed by a success", "vocab",
       [](auto& h) {
         event_ago(h, "vocab", "refill_fail", 20s);
         event_ago(h, "vocab", "refill_ok", 10s);
       },
       true},
      {"another kind's failure", "concept",
       [](auto& h) { event_ago(h, "vocab", "refill_fail", 10s); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RefillApp h;
    c.setup(h);
    EXPECT_EQ(kick_started(h, c.kind), c.starts);
  }
}

TEST(KickRefill, AFailureHoldsItsKindBackUntilALaterSuccess) {
  test::RefillApp h;
  h.service().script({FakeReply::json(401, {{"error", "unknown device"}})});
  ASSERT_TRUE(kick_started(h, "vocab"));
  EXPECT_EQ(h.events("vocab", "refill_fail"), 1);
  EXPECT_FALSE(kick_started(h, "vocab"));
  EXPECT_TRUE(kick_started(h, "concept"));
  event_ago(h, "vocab", "refill_ok", 0s);
  EXPECT_TRUE(kick_started(h, "vocab"));
  EXPECT_EQ(h.events("vocab", "refill_ok"), 2);
}

TEST(KickRefill, ManyThreadsKickingAtOnceStartOneRunPerKind) {
  test::RefillApp h;
  // The run stays in flight while the threads kick; a batch (capped at the 20 asked for) on top
  // of the card already in stock leaves the stock above the threshold, so a kick that comes after
  // the run, as on a slow machine, cannot start another.
  h.ready_cards("vocab", 1);
  h.ready_cards("concept", 1);
  h.service().on_schema("card_batch", [&](const json& request) {
    auto reply = h.service().deterministic_cards(request, 20);
    reply.delay = 300ms;
    return reply;
  });
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      start.wait();
      for (int k = 0; k < 20; ++k)
        kick_refill(h.app(), i % 2 ? db::CardKind::vocab : db::CardKind::domain);
    });
  go.set_value();
  for (auto& t : threads) t.join();
  ASSERT_TRUE(h.wait_idle());
  for (const char* kind : {"vocab", "concept"}) {
    EXPECT_EQ(h.events(kind, "refill_start"), 1) << kind;
    EXPECT_EQ(h.events(kind, "refill_ok"), 1) << kind;
  }
  EXPECT_EQ(h.service().requests().size(), 2u);
}

TEST(KickRefill, AKindRunningAlreadyIsNotStartedTwice) {
  test::RefillApp h;
  auto held = h.manager().try_claim(db::CardKind::vocab);
  ASSERT_TRUE(held);
  EXPECT_FALSE(h.manager().try_claim(db::CardKind::vocab));
  kick_refill(h.app(), db::CardKind::vocab);
  held.reset();
  EXPECT_FALSE(h.manager().in_flight(db::CardKind::vocab));
  // Had the first kick started a run, this one would be the second.
  ASSERT_TRUE(kick_started(h, "vocab"));
  EXPECT_EQ(h.events("vocab", "refill_start"), 1);
}

class ThrowingSleeper final : public runtime::Sleeper {
 public:
  void sleep_for(runtime::Duration) override { throw std::runtime_error("sleeper broke"); }
};

TEST(KickRefill, ARunThatThrowsStillClearsItsKind) {
  ThrowingSleeper sleeper;
  test::RefillApp h(&sleeper);
  test::LogCapture log;
  h.service().script({FakeReply::json(500, json::object())});
  kick_refill(h.app(), db::CardKind::domain);
  ASSERT_TRUE(h.wait_idle());
  EXPECT_TRUE(log.contains("[zoplin][runtime] task refill concept failed: sleeper broke"));
  // The next kick may start a new run (it has no failure row to back off from).
  EXPECT_TRUE(kick_started(h, "concept"));
}

TEST(KickRefill, NothingStartsWithoutTheManagerOrTheRuntime) {
  test::FakeApp fake;
  kick_refill(fake.app(), db::CardKind::vocab);
  fake.app().set_buffer_manager(std::make_shared<BufferManager>());
  kick_refill(fake.app(), db::CardKind::vocab);
  EXPECT_TRUE(fake.app().buffer_manager().in_flight().empty());
  auto conn = fake.db().conn();
  EXPECT_EQ(db::read_int(*conn, "SELECT COUNT(*) FROM buffer_events"), 0);
}

// A runtime that is shut down runs no refill; the marks of tasks it drops unrun go with them,
// even when the App lets go of the manager before the runtime discards its queue.
TEST(KickRefill, TasksDroppedByAShutDownRuntimeClearTheirKinds) {
  test::ScopedEnv nowhere(generator::kServiceUrlEnv, "http://127.0.0.1:9");
  auto fake = std::make_unique<test::FakeApp>();
  auto runtime =
      fake->app().set_runtime(std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{1, 1}));
  auto manager = fake->app().set_buffer_manager(std::make_shared<BufferManager>());
  std::promise<void> release;
  runtime->spawn_blocking("blocker", [f = release.get_future().share()] { f.wait(); });
  kick_refill(fake->app(), db::CardKind::vocab);  // queued behind the blocker
  EXPECT_TRUE(manager->in_flight(db::CardKind::vocab));
  std::thread stopper([&] { runtime->shutdown(); });
  std::this_thread::sleep_for(100ms);  // the pools are stopping: the queue will not run
  release.set_value();
  stopper.join();
  EXPECT_TRUE(manager->in_flight(db::CardKind::vocab));
  kick_refill(fake->app(), db::CardKind::domain);  // dropped at once
  EXPECT_FALSE(manager->in_flight(db::CardKind::domain));
  runtime.reset();
  fake.reset();  // the App, then the runtime and its queue
  EXPECT_TRUE(manager->in_flight().empty());
}

TEST(Poller, FirstPassAtOnceThenSixtySecondsAfterEachPass) {
  test::RefillApp h;
  runtime::ManualTimers timers;
  spawn_poller(h.app(), timers);
  timers.advance(0s);
  ASSERT_TRUE(h.wait_idle());
  for (const char* kind : {"vocab", "concept", "news"})
    EXPECT_EQ(h.events(kind, "refill_start"), 1) << kind;
  // vocab and concept hold 20 cards now, still at their threshold; news backs off after its
  // failure (no feed items).
  timers.advance(59s);
  ASSERT_TRUE(h.wait_idle());
  EXPECT_EQ(h.events("vocab", "refill_start"), 1);
  timers.advance(1s);
  ASSERT_TRUE(h.wait_idle());
  EXPECT_EQ(h.events("vocab", "refill_start"), 2);
  EXPECT_EQ(h.events("concept", "refill_start"), 2);
  EXPECT_EQ(h.events("news", "refill_start"), 1);
  EXPECT_TRUE(h.app().try_state<Poller>());
}

}  // namespace
}  // namespace zoplin::buffer
