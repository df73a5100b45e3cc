// The store writer behind the daemon: events handled in the order submitted, several in one
// transaction, each answered only once its row is committed; failed writes and commits answered as
// before and shown as the daemon error; a failing event leaves the others alone.
#include "sessions/event_writer.hpp"

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/server.hpp"
#include "db/db.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/session_fixture.hpp"
#include "support/store_lock.hpp"

namespace zoplin::sessions {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class Writer : public test::SessionFixture {
 protected:
  explicit Writer(test::FakeApp::Store store = test::FakeApp::Store::memory)
      : SessionFixture(store) {}
  // Submits one call and waits for its answer: whether the event was stored; nothing when no
  // answer came.
  std::optional<Result<void>> submit_and_wait(daemon::EventCall call) {
    std::promise<Result<void>> answered;
    auto done = answered.get_future();
    events_.submit(std::move(call),
                   [&answered](const Result<void>& stored) { answered.set_value(stored); });
    if (done.wait_for(5s) != std::future_status::ready) return std::nullopt;
    return done.get();
  }
  static daemon::EventCall start(std::string id) {
    return [id](daemon::SessionEvents& e) {
      e.on_wait_start(id, "app", focus::ancestry::Lineage{7, {}}, std::nullopt, "claude_code");
    };
  }
  static daemon::EventCall end(std::string id) {
    return [id](daemon::SessionEvents& e) { e.on_wait_end(id); };
  }
  std::int64_t rows_of(const std::string& session_id, const char* condition = "1") {
    auto conn = fx_.db().conn();
    return db::read_int(
               *conn,
               fmt::format("SELECT count(*) FROM waits WHERE session_id = ?1 AND {}", condition),
               session_id)
        .value_or(-1);
  }

  AppSessionEvents events_{app()};
};

TEST_F(Writer, EventsRunInOrderAndEachIsAnsweredOnceItsRowIsCommitted) {
  constexpr int kSessions = 100;
  std::mutex mutex;
  std::vector<std::string> answers;  // "start s3 rows=1" as each answer saw the store
  std::promise<void> all_answered;
  auto done = all_answered.get_future();
  auto answer = [&](std::string what, std::string id, const char* condition) {
    return [&, what, id, condition](const Result<void>& stored) {
      EXPECT_TRUE(stored) << id;
      const auto rows = rows_of(id, condition);
      bool last = false;
      {
        std::lock_guard lock(mutex);
        answers.push_back(fmt::format("{} {} rows={}", what, id, rows));
        last = answers.size() == 2 * kSessions;
      }
      // Once told, the test ends and its mutex is gone: the lock is released first.
      if (last) all_answered.set_value();
    };
  };
  {
    // Held while the events queue up, so the writer takes many of them in one transaction, a
    // session's start and end among them.
    auto conn = fx_.db().conn();
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = "s" + std::to_string(i);
      events_.submit(start(id), answer("start", id, "1"));
      events_.submit(end(id), answer("end", id, "ended_at IS NOT NULL"));
    }
  }
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  std::vector<std::string> expected;
  for (int i = 0; i < kSessions; ++i) {
    expected.push_back(fmt::format("start s{} rows=1", i));
    expected.push_back(fmt::format("end s{} rows=1", i));
  }
  EXPECT_EQ(answers, expected);
  EXPECT_FALSE(manager_->has_active_waits());
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(Writer, AFailedWriteIsAnsweredAsAFailureAndShownUntilAWriteSucceeds) {
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute(
        "CREATE TRIGGER full BEFORE INSERT ON waits BEGIN SELECT RAISE(FAIL, 'database or disk is "
        "full'); END"));
  }
  auto lost = submit_and_wait(start("lost"));
  ASSERT_TRUE(lost);
  ASSERT_FALSE(*lost);
  EXPECT_THAT(lost->error(), HasSubstr("database or disk is full"));
  ASSERT_TRUE(daemon::daemon_error());
  EXPECT_THAT(*daemon::daemon_error(), HasSubstr("could not store a wait start"));
  EXPECT_THAT(*daemon::daemon_error(), HasSubstr("database or disk is full"));
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute("DROP TRIGGER full"));
  }
  auto stored = submit_and_wait(start("stored"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored);
  EXPECT_EQ(daemon::daemon_error(), std::nullopt);
  EXPECT_EQ(rows_of("stored"), 1);
}

// The statements succeed but the commit is refused (a deferred constraint): nothing of the batch
// was stored, so each of its writes counts as failed.
TEST_F(Writer, ARefusedCommitIsAFailedWriteOfItsEvents) {
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->exec(
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (p TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER orphan AFTER INSERT ON waits BEGIN INSERT INTO child VALUES ('none'); "
        "END;"));
  }
  auto refused = submit_and_wait(start("s1"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(rows_of("s1"), 0);
  ASSERT_TRUE(daemon::daemon_error());
  EXPECT_THAT(*daemon::daemon_error(), HasSubstr("could not store a wait start"));
  EXPECT_THAT(*daemon::daemon_error(), HasSubstr("FOREIGN KEY"));
  // The session still ends as usual, and the next commit goes through.
  {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->exec("DROP TRIGGER orphan;"));
  }
  ASSERT_TRUE(submit_and_wait(end("s1")));
  EXPECT_FALSE(manager_->has_active_waits());
  ASSERT_TRUE(submit_and_wait(start("s2")));
  EXPECT_EQ(rows_of("s2"), 1);
}

TEST_F(Writer, AnEventThatThrowsIsLoggedAnsweredAndTheNextStillRuns) {
  ASSERT_TRUE(submit_and_wait([](daemon::SessionEvents&) { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(log_.contains("[zoplin][session] event failed: boom"));
  ASSERT_TRUE(submit_and_wait(start("after")));
  EXPECT_EQ(rows_of("after"), 1);
}

// An event whose handling throws after its statements ran, at each place in one batch: it is
// answered as not stored and its row is taken back, while the others of the batch are stored.
TEST_F(Writer, AnEventThatThrowsInABatchIsNotStoredAndTheOthersAre) {
  for (const int throwing : {0, 1, 2}) {
    SCOPED_TRACE(throwing);
    std::vector<std::string> ids;
    std::vector<std::future<Result<void>>> answers;
    std::vector<std::promise<Result<void>>> answered(3);
    {
      // Held while the three queue up, so the writer takes them in one transaction.
      auto conn = fx_.db().conn();
      for (int i = 0; i < 3; ++i) {
        ids.push_back(fmt::format("b{}-{}", throwing, i));
        answers.push_back(answered[i].get_future());
        auto call = start(ids.back());
        if (i == throwing)
          call = [call](daemon::SessionEvents& e) {
            call(e);
            throw std::runtime_error("boom");
          };
        events_.submit(std::move(call), [&answered, i](const Result<void>& stored) {
          answered[i].set_value(stored);
        });
      }
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(answers[i].wait_for(5s), std::future_status::ready);
      const auto stored = answers[i].get();
      EXPECT_EQ(static_cast<bool>(stored), i != throwing) << ids[i];
      EXPECT_EQ(rows_of(ids[i]), i == throwing ? 0 : 1) << ids[i];
    }
    EXPECT_TRUE(log_.contains("[zoplin][session] wait/start failed: boom"));
  }
}

// Another program holding the store's write lock (a database browser with an edit open, a backup)
// while hooks post: no event is answered before it is stored, and each is stored once the lock
// goes; a lock that outlasts the writer's wait gets its events answered as not stored.
class LockedStore : public Writer {
 protected:
  LockedStore() : Writer(test::FakeApp::Store::file) {}
  std::int64_t stored_waits() {
    auto conn = app().db().conn();
    return db::read_int(*conn, "SELECT COUNT(*) FROM waits").value_or(-1);
  }
};

TEST_F(LockedStore, EventsAreAnsweredOnlyOnceStoredAfterTheLockGoes) {
  constexpr int kEvents = 6;
  std::mutex mutex;
  std::vector<std::string> answers;  // "s3 ok rows=4" as each answer saw the store
  std::promise<void> all_answered;
  auto done = all_answered.get_future();
  {
    test::StoreLock lock(fx_.store_file());
    ASSERT_TRUE(lock.held());
    for (int i = 0; i < kEvents; ++i) {
      const std::string id = "s" + std::to_string(i);
      events_.submit(start(id), [&, id](const Result<void>& stored) {
        const auto rows = stored_waits();
        bool last = false;
        {
          std::lock_guard guard(mutex);
          answers.push_back(fmt::format("{} {} rows={}", id, stored ? "ok" : stored.error(), rows));
          last = answers.size() == kEvents;
        }
        if (last) all_answered.set_value();
      });
    }
    // Past the connection's busy timeout: the writer is still trying, nothing is answered.
    std::this_thread::sleep_for(db::kBusyTimeout + 1s);
    {
      std::lock_guard guard(mutex);
      EXPECT_TRUE(answers.empty());
    }
  }
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  for (const auto& answer : answers) EXPECT_THAT(answer, HasSubstr(" ok rows=")) << answer;
  EXPECT_EQ(stored_waits(), kEvents);
  EXPECT_EQ(daemon::daemon_error(), std::nullopt);
}

TEST_F(LockedStore, ALockThatOutlastsTheWaitIsAnsweredAsNotStored) {
  std::promise<Result<void>> answered;
  auto done = answered.get_future();
  {
    test::StoreLock lock(fx_.store_file());
    EventWriter writer(app(), 500ms);
    writer.submit([&](daemon::SessionEvents&) { FAIL() << "an event ran without the lock"; },
                  [&](const Result<void>& stored) { answered.set_value(stored); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  }
  auto stored = done.get();
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "database is locked");
  ASSERT_TRUE(daemon::daemon_error());
  EXPECT_THAT(*daemon::daemon_error(),
              HasSubstr("could not store an agent event: database is locked"));
  // The store is free again: the next event is stored.
  auto next = submit_and_wait(start("after"));
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
  EXPECT_EQ(stored_waits(), 1);
}

}  // namespace
}  // namespace zoplin::sessions
