// The statements of the statistics view. Each runs on its own: one that fails leaves only its
// own figures at their defaults, and nothing is logged.
#include "db/stats/stats.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "db/stats/calendar.hpp"
#include "db/stats/events.hpp"
#include "db/stats/rows.hpp"
#include "db/stats/starvation.hpp"

namespace zoplin::db::stats {
namespace {

constexpr std::string_view kAllTimeStart = "0000-01-01T00:00:00+00:00";
constexpr std::int64_t kMsPerMinute = 60'000;

// Upper bounds (exclusive) of the first five wait-length buckets; the sixth is open.
struct BucketEdge {
  const char* label;
  std::int64_t below_ms;
};
constexpr std::array<BucketEdge, 5> kBucketEdges{{
    {"<10s", 10'000},
    {"10\u201330s", 30'000},
    {"30s\u20131m", 60'000},
    {"1\u20132m", 120'000},
    {"2\u20135m", 300'000},
}};
constexpr const char* kLastBucket = ">5m";
constexpr std::array<const char*, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::int64_t minutes(std::int64_t ms) { return ms / kMsPerMinute; }  // truncates toward zero

std::int64_t count_or_zero(Conn& conn, std::string_view sql, std::string_view arg) {
  return read_int(conn, sql, arg).value_or(0);
}

// SQL SUM gives NULL over no rows; that counts as 0.
std::int64_t column_or_zero(const Stmt& stmt, int col) {
  return stmt.is_null(col) ? 0 : stmt.int64(col);
}

// The unary + on card_shown keeps these ranged statements (and the week's) on idx_waits_started,
// a day of rows, whatever index on card_shown a later schema step might add.
void today_figures(Conn& conn, const std::string& today_start, Stats& s) {
  s.cards_today = count_or_zero(
      conn, "SELECT COUNT(*) FROM waits WHERE +card_shown = 1 AND started_at >= ?1", today_start);
  s.reclaimed_today_min = minutes(count_or_zero(
      conn,
      "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE +card_shown = 1 AND duration_ms IS "
      "NOT NULL AND started_at >= ?1",
      today_start));
}

std::size_t bucket_of(std::int64_t ms) {
  for (std::size_t i = 0; i < kBucketEdges.size(); ++i)
    if (ms < kBucketEdges[i].below_ms) return i;
  return kBucketEdges.size();
}

std::vector<HistBucket> empty_histogram() {
  std::vector<HistBucket> h;
  h.reserve(kBucketEdges.size() + 1);
  for (const auto& e : kBucketEdges) h.push_back({e.label, 0});
  h.push_back({kLastBucket, 0});
  return h;
}

void set_median(std::vector<std::int64_t>& lengths, Stats& s) {
  if (lengths.empty()) return;
  auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), middle, lengths.end());
  s.median_wait_ms = *middle;
}

// A week reads its rows through idx_waits_started and sorts them here rather than by ORDER BY,
// which would sort through a temporary b-tree.
void week_lengths(Conn& conn, const std::string& window_start, Stats& s) {
  auto stmt =
      conn.query("SELECT duration_ms FROM waits WHERE duration_ms IS NOT NULL AND started_at >= ?1",
                 window_start);
  if (!stmt) return;
  std::vector<std::int64_t> lengths;
  bool read = each_row(*stmt, [&](const Stmt& row) {
    if (!row.is_null(0) && !row.is_text(0)) lengths.push_back(row.int64(0));  // else no length
  });
  if (!read) return;
  auto histogram = empty_histogram();
  for (std::int64_t ms : lengths) ++histogram[bucket_of(ms)].count;
  s.wait_histogram = std::move(histogram);
  s.waits_in_window = static_cast<std::int64_t>(lengths.size());
  set_median(lengths, s);
}

// All time counts each bucket as a range of idx_waits_length and steps to the middle entry
// there, instead of reading every wait. A text length sorts after every number and counts
// nowhere, as above; a real one falls in the bucket and the place of its whole part.
void all_time_lengths(Conn& conn, const std::string& window_start, Stats& s) {
  constexpr std::string_view kNumber = "typeof(duration_ms) IN ('integer','real')";
  auto count = conn.prepare(fmt::format(
      "SELECT COUNT(*) FROM waits WHERE duration_ms >= ?1 AND duration_ms < ?2 AND {} AND "
      "started_at >= ?3",
      kNumber));
  auto rest = conn.prepare(fmt::format(
      "SELECT COUNT(*) FROM waits WHERE duration_ms >= ?1 AND {} AND started_at >= ?2", kNumber));
  if (!count || !rest) return;
  auto histogram = empty_histogram();
  std::int64_t total = 0;
  double below = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i <= kBucketEdges.size(); ++i) {
    Stmt& stmt = i < kBucketEdges.size() ? *count : *rest;
    stmt.bind(1, below);
    if (i < kBucketEdges.size())
      stmt.bind(2, kBucketEdges[i].below_ms).bind(3, window_start);
    else
      stmt.bind(2, window_start);
    auto row = stmt.step();
    if (!row || !*row) return;
    histogram[i].count = stmt.int64(0);
    total += histogram[i].count;
    stmt.reset();
    if (i < kBucketEdges.size()) below = static_cast<double>(kBucketEdges[i].below_ms);
  }
  std::optional<std::int64_t> median;
  if (total > 0) {
    auto middle = conn.query(
        fmt::format("SELECT duration_ms FROM waits WHERE duration_ms IS NOT NULL AND {} AND "
                    "started_at >= ?1 ORDER BY duration_ms LIMIT 1 OFFSET ?2",
                    kNumber),
        window_start, total / 2);
    if (!middle) return;
    auto row = middle->step();
    if (!row || !*row) return;
    median = middle->int64(0);
  }
  s.wait_histogram = std::move(histogram);
  s.waits_in_window = total;
  s.median_wait_ms = median;
}

void week(Conn& conn, Date today, Stats& s) {
  Date monday = monday_of(today);
  auto stmt = conn.prepare(
      "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE +card_shown = 1 AND duration_ms IS "
      "NOT NULL AND started_at >= ?1 AND started_at < ?2");
  std::string start = day_bound(monday);
  for (int i = 0; i < 7; ++i) {
    std::string end = day_bound(add_days(monday, i + 1));
    std::int64_t ms = 0;
    if (stmt) {
      stmt->reset();
      stmt->bind(1, start).bind(2, end);
      auto row = stmt->step();
      if (row && *row) ms = column_or_zero(*stmt, 0);
    }
    s.reclaimed_week[static_cast<std::size_t>(i)].minutes = minutes(ms);
    s.reclaimed_week_total_min += minutes(ms);
    start = std::move(end);
  }
}

// From the totals (nothing when waits is gone, as in starvation_stats); a length stored as anything
// but an integer (never by this program) makes the sum SQL's own over the rows.
void lifetime(Conn& conn, Stats& s) {
  auto stmt = conn.query(
      "SELECT COALESCE(SUM(ms), 0), COALESCE(SUM(odd), 0) FROM wait_totals WHERE card_shown = 1");
  if (!stmt || !conn.readable("waits")) return;
  auto row = stmt->step();
  if (!row || !*row) return;
  std::int64_t ms = stmt->int64(0);
  if (stmt->int64(1) != 0)
    ms = read_int(conn,
                  "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE card_shown = 1 AND "
                  "duration_ms IS NOT NULL")
             .value_or(0);
  s.lifetime_reclaimed_min = minutes(ms);
}

}  // namespace

Stats compute_stats(Conn& conn, std::optional<std::string_view> range, const util::Clock& clock) {
  Stats s;
  s.wait_histogram = empty_histogram();
  for (const char* label : kWeekdays) s.reclaimed_week.push_back({label, 0});

  Date today = local_date_of(clock.now());
  std::string today_start = day_bound(today);
  std::string window_start =
      range == "all" ? std::string(kAllTimeStart) : day_bound(add_days(today, -6));

  today_figures(conn, today_start, s);
  if (range == "all")
    all_time_lengths(conn, window_start, s);
  else
    week_lengths(conn, window_start, s);
  event_figures(conn, window_start, range == "all", today_start, today, s);
  week(conn, today, s);

  db::stats::StarvationStats starvation = db::stats::starvation_stats(conn);
  s.starvation_rate = starvation.starvation_rate;
  s.starvation_slo_ok = starvation.starvation_rate < 0.01;
  s.starvation_events = starvation.starvation_events;
  s.serve_attempts = starvation.serve_attempts;
  s.starved_waits = starvation.starved_waits;
  s.no_card_waits = starvation.no_card_waits;

  lifetime(conn, s);
  return s;
}

}  // namespace zoplin::db::stats
