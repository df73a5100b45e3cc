// Row identifiers: their shape and uniqueness across threads.
#include "util/ids.hpp"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace zoplin::util::ids {
namespace {

using namespace std::chrono;

// Pins ids to a manual clock, so their time part is a known constant and only the counter can tell
// them apart. One test checks the text form and the step between consecutive ids; the other draws
// ids on eight threads at one frozen instant and merges them into a set, which drops duplicates.
TEST(Ids, ShapeIsHexNanosDashCounterBeforeIncrement) {
  util::ManualClock clock(util::SysTime(nanoseconds(0x18a1b2c3d4e5f607LL)));
  auto first = next_buffer_id(clock);
  auto second = next_buffer_id(clock);
  std::smatch m1, m2;
  std::regex shape("^18a1b2c3d4e5f607-([0-9a-f]+)$");
  ASSERT_TRUE(std::regex_match(first, m1, shape)) << first;
  ASSERT_TRUE(std::regex_match(second, m2, shape)) << second;
  // Only the step is checked, not the start, since ids drawn earlier in the process may have moved
  // the counter.
  EXPECT_EQ(std::stoull(m2[1], nullptr, 16), std::stoull(m1[1], nullptr, 16) + 1);
  EXPECT_TRUE(next_wait_id(clock).starts_with("wait-18a1b2c3d4e5f607-"));
  EXPECT_TRUE(next_event_id(clock).starts_with("evt-18a1b2c3d4e5f607-"));
}

TEST(Ids, UniqueAcrossThreadsEvenWithAFrozenClock) {
  util::ManualClock clock(util::SysTime(nanoseconds(42)));
  std::vector<std::vector<std::string>> got(8);
  std::vector<std::thread> threads;
  for (auto& v : got)
    threads.emplace_back([&v, &clock] {
      for (int i = 0; i < 500; ++i) v.push_back(next_event_id(clock));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 4000u);
}

}  // namespace
}  // namespace zoplin::util::ids
