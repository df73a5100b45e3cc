// A fresh store on loopback: one pass of the poller fills all three kinds from the fake web
// service and a feed, with a start and a success recorded for each.
#include <thread>

#include <gtest/gtest.h>

#include "buffer/in_flight.hpp"
#include "buffer/kick.hpp"
#include "buffer/poller.hpp"
#include "buffer/serve.hpp"
#include "db/db.hpp"
#include "support/refill_app.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

TEST(RefillPoller, OnePassStocksEveryKindOfAFreshStore) {
  RefillApp h;
  h.serve_fresh_news(5);
  buffer::spawn_poller(h.app());  // real timers: the first pass runs at once
  auto until = std::chrono::steady_clock::now() + 20s;
  auto done = [&] {
    for (const char* kind : {"vocab", "concept", "news"})
      if (h.events(kind, "refill_ok") + h.events(kind, "refill_fail") == 0) return false;
    return true;
  };
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(h.wait_idle());
  struct Want {
    const char* kind;
    std::int64_t cards;
  } wants[] = {{"vocab", 20}, {"concept", 20}, {"news", 5}};
  for (const auto& w : wants) {
    SCOPED_TRACE(w.kind);
    EXPECT_EQ(h.events(w.kind, "refill_start"), 1);
    EXPECT_EQ(h.events(w.kind, "refill_fail"), 0);
    EXPECT_EQ(h.last_detail(w.kind, "refill_ok"),
              fmt::format(R"({{"after":{0},"gen_source":"openrouter","inserted":{0}}})", w.cards));
    auto conn = h.db().conn();
    EXPECT_EQ(db::read_int(*conn,
                           "SELECT COUNT(*) FROM cards WHERE type = ?1 AND state = 'ready' AND "
                           "gen_source = 'openrouter'",
                           w.kind),
              w.cards);
  }
  // The new stock serves a wait at once.
  {
    auto conn = h.db().conn();
    ASSERT_TRUE(
        conn->execute("INSERT INTO waits (id, session_id, source, started_at) VALUES "
                      "('wait-1', 's', 'claude_code', '2026-12-16T08:00:00+00:00')"));
  }
  auto card = buffer::serve_and_refill(h.app(), {"vocab", "concept"}, "wait-1");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->type, "news");
  EXPECT_TRUE(card->source_url);
}

}  // namespace
}  // namespace zoplin::test
