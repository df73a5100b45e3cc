// The overlay state: binding a wait, changing the card, clearing.
#include "overlay/state.hpp"

#include <gtest/gtest.h>

namespace zoplin::overlay {
namespace {

using db::cards::ServedCard;

// Follows an OverlayState from empty, through being bound to a wait, to being cleared, and reads
// it back through wait_id and current. bind sets the wait and the card together, set_current
// changes the card alone, and clear drops both. A missing card therefore does not mean that no
// wait is bound.
ServedCard card(std::string id) {
  return ServedCard{std::move(id), "vocab", "deck", "front", "back", std::nullopt, std::nullopt};
}

TEST(OverlayStateTest, StartsEmptyAndClearingEmptyStaysEmpty) {
  OverlayState state;
  EXPECT_EQ(state.current(), std::nullopt);
  EXPECT_EQ(state.wait_id(), std::nullopt);
  state.clear();
  EXPECT_EQ(state.current(), std::nullopt);
  EXPECT_EQ(state.wait_id(), std::nullopt);
}

TEST(OverlayStateTest, BindThenChangeTheCardThenClear) {
  OverlayState state;
  state.bind("wait-1", "session-1", card("c1"));
  EXPECT_EQ(state.wait_id(), "wait-1");
  EXPECT_EQ(state.current(), card("c1"));

  state.set_current(card("c2"));
  EXPECT_EQ(state.wait_id(), "wait-1");  // the wait stays with a new card
  EXPECT_EQ(state.current(), card("c2"));

  state.set_current(std::nullopt);  // nothing left to serve: bound, no card
  EXPECT_EQ(state.wait_id(), "wait-1");
  EXPECT_EQ(state.current(), std::nullopt);

  state.clear();
  EXPECT_EQ(state.wait_id(), std::nullopt);
  EXPECT_EQ(state.current(), std::nullopt);
}

TEST(OverlayStateTest, ABindingWithoutACardNamesTheWait) {
  OverlayState state;
  state.bind("wait-1", "session-1", card("c1"));
  // A second bind needs no clear before it and replaces the first one whole, so c1 does not linger
  // under wait-2.
  state.bind("wait-2", "session-2", std::nullopt);
  EXPECT_EQ(state.wait_id(), "wait-2");
  EXPECT_EQ(state.current(), std::nullopt);
}

TEST(OverlayStateTest, ReadsAreCopies) {
  OverlayState state;
  state.bind("wait-1", "session-1", card("c1"));
  auto copy = state.current();
  // The change goes to the copy, and a second read still gives "front".
  copy->front = "changed";
  EXPECT_EQ(state.current()->front, "front");
}

}  // namespace
}  // namespace zoplin::overlay
