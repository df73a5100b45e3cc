// The pause before a page whose web process ended is loaded again.
#include "platform/reload_backoff.hpp"

#include <gmock/gmock.h>

namespace zoplin::platform {
namespace {

using namespace std::chrono_literals;

TEST(ReloadBackoff, ReloadsAtOnceUntilEndsCrowdAMinuteThenDoublesUpToItsLongestPause) {
  ReloadBackoff backoff;
  const auto t0 = ReloadBackoff::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::seconds at;
    std::chrono::milliseconds pause;
  };
  const Step steps[] = {
      {0s, 0ms},     {1s, 0ms},     {2s, 0ms},  // the first three: at once
      {3s, 1000ms},  {4s, 2000ms},  {5s, 4000ms},   {6s, 8000ms},
      {7s, 16000ms}, {8s, 30000ms}, {9s, 30000ms},  // never longer than the longest pause
      {130s, 0ms},                                  // a quiet minute forgets them all
      {131s, 0ms},   {132s, 0ms},   {133s, 1000ms},
  };
  for (const auto& s : steps) EXPECT_EQ(backoff.on_end(t0 + s.at), s.pause) << s.at.count() << " s";
}

TEST(ReloadBackoff, OnlyTheEndsOfTheLastMinuteCount) {
  ReloadBackoff backoff;
  const auto t0 = ReloadBackoff::Clock::time_point{} + 1h;
  // One end every 25 s: never more than three within any minute.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(backoff.on_end(t0 + i * 25s), 0ms) << i;
}

}  // namespace
}  // namespace zoplin::platform
