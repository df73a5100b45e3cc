// A token bucket refilled continuously: `capacity` tokens an `period`, a request taking one. The
// SQLite store computes with it; the Redis store's script follows the same rule.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace zoplin::service {

// Rates are computed as tokens × period / capacity rather than through a rate per millisecond, so
// that whole numbers stay whole: a bucket of 2 an hour is back to one token after exactly 1800 s.
struct Bucket {
  double capacity;
  double period_ms;
  double tokens;

  static Bucket full(int capacity, std::chrono::milliseconds period) {
    return {double(capacity), double(period.count()), double(capacity)};
  }
  // A clock stepped back refills nothing rather than draining the bucket.
  void refill(std::int64_t elapsed_ms) {
    const double gained = double(std::max<std::int64_t>(0, elapsed_ms)) * capacity / period_ms;
    tokens = std::min(capacity, tokens + gained);
  }
  double wait_ms_for_one() const {
    return tokens >= 1.0 ? 0.0 : (1.0 - tokens) * period_ms / capacity;
  }
};

// Whole seconds of a wait, rounded up: a client that comes back then finds a token.
inline std::chrono::seconds whole_seconds(double ms) {
  return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(ms / 1000.0)));
}

// A point in time as the stores keep it: milliseconds since the epoch.
template <typename Clock, typename Duration>
std::int64_t millis(std::chrono::time_point<Clock, Duration> t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

inline constexpr std::chrono::milliseconds kHour{3'600'000};
inline constexpr std::chrono::milliseconds kDay{86'400'000};

}  // namespace zoplin::service
