// A card on screen keeps the overlay busy through the page's commands and new waits: a fruitless
// next keeps it shown, a new wait's trigger then serves nothing (so no card is consumed unseen),
// and only the page's close of that very card frees the overlay for the next wait.
#include <gmock/gmock.h>

#include "commands/cards.hpp"
#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

class BusyOverlay : public SessionFixture {
 protected:
  BusyOverlay() { fx_.monitors().set_primary_frame(platform::Rect{0, 0, 1920, 1080}); }

  void start_and_fire(const std::string& session) {
    sessions::on_wait_start(app(), session, "app", std::nullopt, std::nullopt, "claude_code");
    timers_.advance(3s);
  }
  std::string state_of(const std::string& card) {
    auto conn = fx_.db().conn();
    return card_state(*conn, card);
  }
  std::vector<std::string> shown_cards() {
    std::vector<std::string> ids;
    for (const auto& e : fx_.events().emitted())
      if (e.name == "overlay:show" && e.payload["card"].is_object())
        ids.push_back(e.payload["card"]["id"].get<std::string>());
    return ids;
  }
};

TEST_F(BusyOverlay, AFruitlessNextThenANewWaitConsumesNoCardUnseen) {
  add_ready_card("c1");
  start_and_fire("s1");
  ASSERT_EQ(overlay_->current()->id, "c1");

  // The user asks for the next card while the buffer is empty: the card stays on screen.
  auto next = commands::card_action(app(), "c1", "next");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, std::nullopt);
  EXPECT_EQ(overlay_->current()->id, "c1");

  // A refill lands, the first wait ends and a second agent starts waiting: the overlay is busy.
  add_ready_card("c2");
  sessions::on_wait_end(app(), "s1");
  start_and_fire("s2");
  EXPECT_EQ(state_of("c2"), "ready");
  EXPECT_THAT(shown_cards(), ::testing::ElementsAre("c1"));
  EXPECT_THAT(lines_with("fired but overlay busy (logged only) session=s2"), ::testing::SizeIs(1));

  // The page's automatic close (no card named) does not take the card away from the user.
  commands::dismiss_overlay(app(), "this_wait", std::nullopt, std::nullopt);
  EXPECT_EQ(overlay_->current()->id, "c1");
  EXPECT_THAT(fx_.panel().calls(), ::testing::Not(::testing::Contains("hide")));

  // Closing the card itself frees the overlay; the next wait is served the waiting card.
  sessions::on_wait_end(app(), "s2");
  commands::dismiss_overlay(app(), "this_wait", std::nullopt, std::string("c1"));
  EXPECT_EQ(overlay_->current(), std::nullopt);
  start_and_fire("s3");
  EXPECT_THAT(shown_cards(), ::testing::ElementsAre("c1", "c2"));
  EXPECT_EQ(overlay_->current()->id, "c2");
}

}  // namespace
}  // namespace zoplin::test
