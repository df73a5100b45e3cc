// The stale-wait statement and its log line.
#include "sessions/reaper.hpp"

#include <string>

#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::sessions {

// Closes overdue open waits with a single UPDATE: at 12:00 UTC the cutoff is 11:30, so a wait
// started at exactly 11:30 stays open. It logs only when rows changed.
void reap_stale_waits(db::Conn& conn, const util::Clock& clock) {
  std::string cutoff = util::rfc3339_utc(clock.now() - kStaleWaitAge);
  std::string ended = util::rfc3339_utc(clock.now());
  auto r = conn.execute(
      "UPDATE waits SET outcome = 'abandoned', ended_at = ?1 WHERE outcome IS NULL AND "
      "ended_at IS NULL AND started_at < ?2",
      ended, cutoff);
  if (r && conn.changes() > 0)
    util::log::infof("cleanup", "reaped {} stale wait(s)", conn.changes());
}

}  // namespace zoplin::sessions
