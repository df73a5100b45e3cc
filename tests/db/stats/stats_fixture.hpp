// A store with rows inserted directly, a fixed clock and a chosen time zone, for the statistics.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/stats/stats.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::db::stats {

// Lets tests insert decks, cards, waits and events straight into the tables and run compute_stats
// on them at the time held by clock_. The time zone belongs to the whole process: the fixture
// starts in UTC and removes TZ at the end, and a test that needs another zone calls use_tz before
// computing anything. at() dereferences the parse result directly, so it needs a valid RFC 3339
// text.
inline util::SysTime at(const char* rfc3339) { return *util::parse_rfc3339(rfc3339); }

class StatsFixture : public ::testing::Test {
 public:
  // A Wednesday; that week runs from Monday 14 to Sunday 20 December.
  StatsFixture() : clock_(at("2026-12-16T12:00:00Z")) { use_tz("UTC0"); }
  ~StatsFixture() override {
    ::unsetenv("TZ");
    ::tzset();
  }

  // tzset() makes the C library read the new TZ at once; localtime_r is not required to do that by
  // itself.
  void use_tz(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

  void deck(const std::string& id, const std::string& name, const std::string& usecase = "vocab") {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES (?1, ?2, "
                      "?3, '2026-01-01T00:00:00+00:00')",
                      id, name, usecase));
  }

  void card(const std::string& id, const std::string& deck_id) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO cards (id, type, deck_id, front, back, created_at) "
                      "VALUES (?1, 'vocab', ?2, 'f', 'b', '2026-01-01T00:00:00+00:00')",
                      id, deck_id));
  }

  // A finished wait by default; no length leaves it open.
  void wait(const std::string& started_at, std::optional<std::int64_t> duration_ms,
            bool card_shown = true, std::optional<std::string> outcome = std::nullopt) {
    auto stmt = conn_.query(
        "INSERT INTO waits (id, session_id, source, started_at, duration_ms, "
        "card_shown, outcome) VALUES (?1, 's', 'claude_code', ?2, ?3, ?4, ?5)",
        "wait-" + std::to_string(++rows_), started_at);
    ASSERT_TRUE(stmt);
    // The length is bound by hand because a number and NULL are values of different types.
    if (duration_ms)
      stmt->bind(3, *duration_ms);
    else
      stmt->bind(3, Null{});
    stmt->bind(4, card_shown ? 1 : 0).bind(5, outcome);
    ASSERT_TRUE(stmt->run());
  }

  void event(const std::string& card_id, const std::string& action, const std::string& created_at) {
    ASSERT_TRUE(
        conn_.execute("INSERT INTO card_events (id, card_id, action, created_at) VALUES "
                      "(?1, ?2, ?3, ?4)",
                      "evt-" + std::to_string(++rows_), card_id, action, created_at));
  }

  Stats stats(std::optional<std::string_view> range = "week") {
    return compute_stats(conn_, range, clock_);
  }

  Conn conn_ = test::memory_db();
  util::ManualClock clock_;
  // Shared by wait() and event(), so ids follow the order of all inserts: the first wait is wait-1
  // only if no event came before it.
  int rows_ = 0;
};

}  // namespace zoplin::db::stats
