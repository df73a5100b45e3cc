// The display list: ids from EDID numbers, numbered duplicates, frames and the primary flag.
#include "overlay/displays.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace zoplin::overlay {
namespace {

using platform::Monitor;
using platform::Rect;
using ::testing::ElementsAre;

// Checks how display_entries turns monitors into entries, one per monitor and in the order given.
// Most of the monitors come from one helper, which sets the visible frame 25 pixels lower and 25
// shorter than the full one, so the two can be told apart in the results. The last test goes
// through list_displays_main_thread with a fake app, where the calling thread decides whether the
// monitors are read.
Monitor monitor(std::uint64_t number, std::string name, Rect frame, std::uint32_t vendor = 0,
                std::uint32_t model = 0, std::uint32_t serial = 0) {
  Monitor m;
  m.number = number;
  m.name = std::move(name);
  m.frame = frame;
  m.visible = {frame.x, frame.y + 25, frame.width, frame.height - 25};
  m.vendor = vendor;
  m.model = model;
  m.serial = serial;
  return m;
}

std::vector<std::string> ids(const std::vector<DisplayEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.id);
  return out;
}

TEST(DisplayIds, FromEdidNumbersOrTheMonitorNumber) {
  struct Case {
    std::uint32_t vendor, model, serial;
    std::uint64_t number;
    std::string id;
  };
  // A usable vendor or model is enough for the v/m/s form, and the other number is then printed as
  // it stands, even 0 or 4294967295. With both at 0 or 0xFFFFFFFF the id is the monitor number cut
  // to 32 bits.
  const Case cases[] = {
      {1, 2, 3, 8, "v1m2s3"},
      {0, 5, 0, 7, "v0m5s0"},
      {0, 0, 9, 7, "7"},             // a serial alone says nothing
      {0, 0xFFFFFFFF, 0, 41, "41"},  // missing and unreadable mix
      {0xFFFFFFFF, 0xFFFFFFFF, 0, 42, "42"},
      {0xFFFFFFFF, 3, 0, 1, "v4294967295m3s0"},
      {0, 0, 0, 0x1'0000'0005ULL, "5"},  // read as a 32-bit display number
  };
  for (const auto& c : cases) {
    auto list =
        display_entries({monitor(c.number, "m", {0, 0, 10, 10}, c.vendor, c.model, c.serial)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, c.id) << c.vendor << "/" << c.model;
    // Unlike the id, the screen number keeps its 64 bits: the last case gives "4294967301" here
    // and "5" as its id.
    EXPECT_EQ(list[0].screen_number, std::to_string(c.number));
  }
}

TEST(DisplayIds, EveryCopyOfARepeatedIdOrNameIsNumbered) {
  auto list = display_entries({
      monitor(10, "DELL U2720Q", {0, 0, 1920, 1080}, 4268, 41234),
      monitor(11, "Built-in", {1920, 0, 1440, 900}, 1552, 7, 99),
      monitor(12, "DELL U2720Q", {3360, 0, 1920, 1080}, 4268, 41234),
      monitor(13, "DELL U2720Q", {5280, 0, 1920, 1080}, 4268, 41234, 5),
  });
  // Ids and names are counted apart. The fourth monitor has a serial, so its id is unique and gets
  // no "#", yet it shares its name and becomes "(3)".
  EXPECT_THAT(ids(list),
              ElementsAre("v4268m41234s0#1", "v1552m7s99", "v4268m41234s0#2", "v4268m41234s5"));
  EXPECT_EQ(list[0].name, "DELL U2720Q (1)");
  EXPECT_EQ(list[1].name, "Built-in");
  EXPECT_EQ(list[2].name, "DELL U2720Q (2)");
  EXPECT_EQ(list[3].name, "DELL U2720Q (3)");
}

TEST(DisplayEntries, CopyFramesAndTakeThePrimaryFlagElseTheOrigin) {
  auto left = monitor(1, "left", {-1280, 100, 1280, 1024});
  auto right = monitor(2, "right", {0, 0, 1920, 1080});
  auto list = display_entries({left, right});
  EXPECT_EQ(list[0].frame_x, -1280);
  EXPECT_EQ(list[0].frame_y, 100);
  EXPECT_EQ(list[0].frame_w, 1280);
  EXPECT_EQ(list[0].frame_h, 1024);
  EXPECT_EQ(list[0].visible_y, 125);
  EXPECT_EQ(list[0].visible_h, 999);
  EXPECT_FALSE(list[0].is_primary);
  EXPECT_TRUE(list[1].is_primary);  // nothing flagged: the monitor at the origin

  // The flag wins over the position: right still sits at 0,0 but is no longer primary.
  left.primary = true;
  list = display_entries({left, right});
  EXPECT_TRUE(list[0].is_primary);
  EXPECT_FALSE(list[1].is_primary);
}

TEST(ListDisplays, OnlyOnTheMainThread) {
  test::FakeApp fx;
  fx.monitors().set({monitor(1, "a", {0, 0, 800, 600})});
  EXPECT_EQ(list_displays_main_thread(fx.app()).size(), 1u);

  // 99 is no possible result here, so the 0 below must come from the thread's call.
  std::size_t off_main = 99;
  std::thread([&] { off_main = list_displays_main_thread(fx.app()).size(); }).join();
  EXPECT_EQ(off_main, 0u);
  EXPECT_EQ(fx.monitors().lists(), 1);  // the monitors were not even asked
}

}  // namespace
}  // namespace zoplin::overlay
