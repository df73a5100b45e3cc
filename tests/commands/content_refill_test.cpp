// A content setting's write against real refill runs on loopback: every write kicks the three
// kinds, and a batch asked for under the old value is dropped and asked for again.
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "commands/settings.hpp"
#include "support/refill_app.hpp"

namespace zoplin::commands {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; false after `timeout`.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ContentSettings, EveryWriteKicksTheThreeKindsEvenWithTheSameValue) {
  test::RefillApp h;
  h.serve_fresh_news(5);
  ASSERT_TRUE(set_setting(h.app(), "learning_level", "intermediate"));
  ASSERT_TRUE(h.wait_idle());
  for (const char* kind : {"vocab", "concept", "news"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(h.events(kind, "refill_start"), 1);
  }
  // A setting outside the content keys kicks nothing.
  ASSERT_TRUE(set_setting(h.app(), "theme", "light"));
  ASSERT_TRUE(h.wait_idle());
  EXPECT_EQ(h.events("vocab", "refill_start"), 1);
}

// The fake service holds the vocabulary batch while the learned language changes: the batch in
// the old language is dropped, and a second run fills the store in the new one.
TEST(ContentSettings, ABatchMadeUnderAnOlderValueIsDroppedAndAskedForAgain) {
  test::RefillApp h;
  h.sql("UPDATE settings SET value = 'false' WHERE key IN ('domain_enabled', 'news_enabled')");
  std::promise<void> arrived, release;
  auto released = release.get_future().share();
  int seen = 0;
  h.service().on_schema("card_batch", [&](const json& request) {
    if (seen++ == 0) {
      arrived.set_value();
      released.wait();
    }
    return h.service().deterministic_cards(request, 20);
  });
  buffer::kick_refill(h.app(), db::CardKind::vocab);
  ASSERT_EQ(arrived.get_future().wait_for(20s), std::future_status::ready);

  ASSERT_TRUE(set_setting(h.app(), "learning_language", "spanish"));
  release.set_value();
  ASSERT_TRUE(eventually([&] { return h.events("vocab", "refill_ok") == 1; }));
  ASSERT_TRUE(h.wait_idle());

  EXPECT_EQ(h.events("vocab", "refill_discarded"), 1);
  auto requests = h.service().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, ::testing::HasSubstr("learning English"));
  EXPECT_THAT(requests[1].body, ::testing::HasSubstr("learning Spanish"));
  auto conn = h.db().conn();
  EXPECT_EQ(db::read_int(*conn,
                         "SELECT COUNT(*) FROM cards WHERE type = 'vocab' AND "
                         "deck_id = 'gen_vocab_spanish_intermediate'"),
            20);
  EXPECT_EQ(db::read_int(*conn,
                         "SELECT COUNT(*) FROM cards WHERE type = 'vocab' AND "
                         "deck_id LIKE 'gen_vocab_english%'"),
            0);
}

}  // namespace
}  // namespace zoplin::commands
