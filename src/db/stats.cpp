// The statements of the statistics view. Each runs on its own: one that fails leaves only its
// own figures at their defaults, and nothing is logged.
#include "db/stats.hpp"

#include <array>
#include <cmath>

#include "buffer/starvation.hpp"
#include "db/stats_calendar.hpp"

namespace zoplin::db::stats {
namespace {

// Computes the statistics record from waits, card_events and the starvation counts. compute_stats
// reads the clock once, turns that date into text bounds, and passes one Stats through the
// helpers, which each run their own statements and write their own fields. The stored times are
// compared with the bounds as text. The labelled histogram and the seven weekday entries are put
// in place before any helper runs, since week writes into entries that must already exist. Helpers
// that read many rows collect them first and store the result only after the last row.
constexpr std::string_view kAllTimeStart = "0000-01-01T00:00:00+00:00";
constexpr std::int64_t kMsPerMinute = 60'000;

// Upper bounds (exclusive) of the first five wait-length buckets; the sixth is open.
struct BucketEdge {
  const char* label;
  std::int64_t below_ms;
};
// The edges must stay ascending, because bucket_of takes the first one that exceeds the length.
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

// Calls on_row for every row; false when a step fails part-way, so the caller keeps its defaults.
template <class F>
bool each_row(Stmt& stmt, F&& on_row) {
  for (;;) {
    auto row = stmt.step();
    // The outer result tells whether the step worked, the inner one whether it produced a row.
    if (!row) return false;
    if (!*row) return true;
    on_row(stmt);
  }
}

void today_figures(Conn& conn, const std::string& today_start, Stats& s) {
  s.cards_today = count_or_zero(
      conn, "SELECT COUNT(*) FROM waits WHERE card_shown = 1 AND started_at >= ?1", today_start);
  // The sum is cut to minutes once, after adding: waits of 90'000 and 45'000 ms give 135'000 ms,
  // so 2 minutes, not 1.
  s.reclaimed_today_min = minutes(count_or_zero(
      conn,
      "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE card_shown = 1 AND duration_ms IS "
      "NOT NULL AND started_at >= ?1",
      today_start));
  s.today_completed = count_or_zero(
      conn, "SELECT COUNT(*) FROM card_events WHERE action = 'completed' AND created_at >= ?1",
      today_start);
}

// The aggregate has no GROUP BY, so it yields one row even when no event matches; both sums are
// then NULL and count as 0. The inner joins drop events whose card or deck row is gone.
void window_totals(Conn& conn, const std::string& window_start, Stats& s) {
  auto stmt = conn.query(
      "SELECT SUM(CASE WHEN ce.action = 'completed' THEN 1 ELSE 0 END), SUM(CASE WHEN ce.action "
      "IN ('tap_skip','longpress_skip') THEN 1 ELSE 0 END) FROM card_events ce JOIN cards c ON "
      "c.id = ce.card_id JOIN decks d ON d.id = c.deck_id WHERE ce.created_at >= ?1 AND d.id NOT "
      "LIKE 'stub_%' AND ce.action IN ('completed','tap_skip','longpress_skip')",
      window_start);
  if (!stmt) return;
  auto row = stmt->step();
  if (!row || !*row) return;
  s.completed_total = column_or_zero(*stmt, 0);
  s.skipped_total = column_or_zero(*stmt, 1);
  // Without any event the rate keeps its default instead of dividing by zero; 3 completed and 1
  // skipped give 0.75.
  if (s.completed_total + s.skipped_total >= 1)
    s.completion_rate = static_cast<double>(s.completed_total) /
                        static_cast<double>(s.completed_total + s.skipped_total);
}

// An edge belongs to the bucket above it: 9'999 gives 0, 10'000 gives 1. From 300'000 on the
// result is 5, the index of the open bucket that empty_histogram appends last.
std::size_t bucket_of(std::int64_t ms) {
  for (std::size_t i = 0; i < kBucketEdges.size(); ++i)
    if (ms < kBucketEdges[i].below_ms) return i;
  return kBucketEdges.size();
}

std::vector<HistBucket> empty_histogram() {
  std::vector<HistBucket> h;
  for (const auto& e : kBucketEdges) h.push_back({e.label, 0});
  h.push_back({kLastBucket, 0});
  return h;
}

void wait_lengths(Conn& conn, const std::string& window_start, Stats& s) {
  auto stmt = conn.query(
      "SELECT duration_ms FROM waits WHERE duration_ms IS NOT NULL AND started_at >= ?1 ORDER BY "
      "duration_ms",
      window_start);
  if (!stmt) return;
  std::vector<std::int64_t> lengths;
  bool read = each_row(*stmt, [&](const Stmt& row) {
    if (!row.is_null(0) && !row.is_text(0)) lengths.push_back(row.int64(0));  // else no length
  });
  // The rows arrive shortest first, so a partial read would bias both the histogram and the median
  // towards short waits.
  if (!read) return;
  auto histogram = empty_histogram();
  for (std::int64_t ms : lengths) ++histogram[bucket_of(ms)].count;
  s.wait_histogram = std::move(histogram);
  s.waits_in_window = static_cast<std::int64_t>(lengths.size());
  // Relies on the ORDER BY of the query. An even count takes the upper of the two middle values:
  // 5, 7, 9, 20 gives index 2, so 9. With no lengths the median stays unset.
  if (!lengths.empty()) s.median_wait_ms = lengths[lengths.size() / 2];
}

// Gives a whole percentage, 0 when there are no events; 1 completed and 7 skipped make 12.5, which
// becomes 13.
std::int64_t done_pct(std::int64_t completed, std::int64_t skipped) {
  if (completed + skipped <= 0) return 0;
  double pct = static_cast<double>(completed) / static_cast<double>(completed + skipped) * 100.0;
  return static_cast<std::int64_t>(std::round(pct));  // halves away from zero
}

void per_deck(Conn& conn, const std::string& window_start, Stats& s) {
  auto stmt = conn.query(
      "SELECT d.id, d.name, SUM(CASE WHEN ce.action = 'completed' THEN 1 ELSE 0 END) AS "
      "completed, SUM(CASE WHEN ce.action IN ('tap_skip','longpress_skip') THEN 1 ELSE 0 END) AS "
      "skipped FROM card_events ce JOIN cards c ON c.id = ce.card_id JOIN decks d ON d.id = "
      "c.deck_id WHERE ce.created_at >= ?1 AND d.id NOT LIKE 'stub_%' AND ce.action IN "
      "('completed','tap_skip','longpress_skip') GROUP BY d.id, d.name HAVING completed + skipped "
      "> 0 ORDER BY d.usecase, d.name",
      window_start);
  if (!stmt) return;
  std::vector<DeckStats> decks;
  bool read = each_row(*stmt, [&](const Stmt& row) {
    auto id = row.text(0);
    auto name = row.text(1);
    // Leaves out this one deck and goes on with the next row.
    if (!id || !name) return;
    DeckStats d{*id, *name, column_or_zero(row, 2), column_or_zero(row, 3), 0};
    d.done_pct = done_pct(d.completed, d.skipped);
    decks.push_back(std::move(d));
  });
  if (read) s.per_deck = std::move(decks);
}

// Fills Monday to Sunday of the current week, whatever range was asked for. One prepared statement
// serves all seven days; if it could not be prepared, or a day's step fails, the minutes concerned
// are 0.
void week(Conn& conn, Date today, Stats& s) {
  Date monday = monday_of(today);
  auto stmt = conn.prepare(
      "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE card_shown = 1 AND duration_ms IS "
      "NOT NULL AND started_at >= ?1 AND started_at < ?2");
  std::string start = day_bound(monday);
  for (int i = 0; i < 7; ++i) {
    // Each bound comes from the calendar date rather than from adding 24 hours, so days on which
    // the clocks change keep their true length.
    std::string end = day_bound(add_days(monday, i + 1));
    std::int64_t ms = 0;
    if (stmt) {
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      stmt->reset();
      stmt->bind(1, start).bind(2, end);
      auto row = stmt->step();
      if (row && *row) ms = column_or_zero(*stmt, 0);
    }
    s.reclaimed_week[static_cast<std::size_t>(i)].minutes = minutes(ms);
    // Adds the already truncated minutes, so the total equals the sum of the days: seven days of
    // 90'000 ms give 7, although 630'000 ms would be 10.
    s.reclaimed_week_total_min += minutes(ms);
    // The end of one day is the start of the next; with the half-open range a wait on the boundary
    // is counted once.
    start = std::move(end);
  }
}

// Neither query has a time bound or joins decks, so stub deck completions count here, unlike in
// window_totals.
void lifetime(Conn& conn, Stats& s) {
  s.lifetime_completed =
      read_int(conn, "SELECT COUNT(*) FROM card_events WHERE action = 'completed'").value_or(0);
  s.lifetime_reclaimed_min =
      minutes(read_int(conn,
                       "SELECT COALESCE(SUM(duration_ms), 0) FROM waits WHERE card_shown = 1 AND "
                       "duration_ms IS NOT NULL")
                  .value_or(0));
}

// walk_streak needs distinct dates, newest first, which DISTINCT and the descending order supply.
// The limit caps the streak at 730 days.
void streak(Conn& conn, Date today, Stats& s) {
  auto stmt = conn.query(
      "SELECT DISTINCT date(created_at, 'localtime') FROM card_events WHERE action = 'completed' "
      "ORDER BY 1 DESC LIMIT 730");
  if (!stmt) return;
  std::vector<Date> dates;
  bool read = each_row(*stmt, [&](const Stmt& row) {
    if (auto text = row.text(0))
      if (auto d = parse_date(*text)) dates.push_back(*d);
  });
  if (!read) return;
  Streak st = walk_streak(dates, today);
  s.streak_days = st.days;
  s.streak_alive_today = st.alive_today;
}

}  // namespace

Stats compute_stats(Conn& conn, std::optional<std::string_view> range, const util::Clock& clock) {
  Stats s;
  s.wait_histogram = empty_histogram();
  for (const char* label : kWeekdays) s.reclaimed_week.push_back({label, 0});

  Date today = local_date_of(clock.now());
  std::string today_start = day_bound(today);
  // Today and the six days before it make seven local days. A missing range or any text other than
  // "all" selects this window too.
  std::string window_start =
      range == "all" ? std::string(kAllTimeStart) : day_bound(add_days(today, -6));

  today_figures(conn, today_start, s);
  window_totals(conn, window_start, s);
  wait_lengths(conn, window_start, s);
  per_deck(conn, window_start, s);
  week(conn, today, s);

  buffer::StarvationStats starvation = buffer::starvation_stats(conn);
  s.starvation_rate = starvation.starvation_rate;
  // The comparison is strict: a rate of exactly 0.01 is not ok.
  s.starvation_slo_ok = starvation.starvation_rate < 0.01;
  s.starvation_events = starvation.starvation_events;
  s.serve_attempts = starvation.serve_attempts;
  s.starved_waits = starvation.starved_waits;
  s.no_card_waits = starvation.no_card_waits;

  lifetime(conn, s);
  streak(conn, today, s);
  return s;
}

}  // namespace zoplin::db::stats
