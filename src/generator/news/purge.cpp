// The news purges and their log lines.
#include "generator/news/purge.hpp"

#include <chrono>
#include <string>
#include <string_view>

#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

// Deletes news cards that are in state 'ready', either those older than a cutoff date on each
// call, or the whole ready stock once per database. A row in settings remembers the one-time run;
// cards in other states are left alone.
constexpr std::chrono::seconds kStaleNews{172800};

constexpr std::string_view kMarker = "news_pubdate_purge_v1";

}  // namespace

void purge_stale_news(db::Conn& conn, const util::Clock& clock) {
  // The cutoff is a date, not a moment: at 15:00 on 10 March it is 8 March, so a card batched on
  // the 8th stays and one from the 7th goes.
  std::string cutoff = util::local_date(clock.now() - kStaleNews);
  auto r = conn.execute(
      "DELETE FROM cards WHERE type = 'news' AND state = 'ready' AND batch_date < ?1", cutoff);
  if (r && conn.changes() > 0)
    util::log::infof("cleanup", "purged {} stale news card(s)", conn.changes());
}

void purge_prefilter_news_once(db::Conn& conn) {
  auto done = conn.query("SELECT 1 FROM settings WHERE key = ?1", kMarker);
  if (done) {
    auto row = done->step();
    if (row && *row) return;
  }
  auto deleted = conn.execute("DELETE FROM cards WHERE type = 'news' AND state = 'ready'");
  if (!deleted) {
    // No marker: the next maintenance pass tries again (a busy database is not the end of it).
    util::log::errorf("cleanup", "pre-filter news purge failed: {}", deleted.error());
    return;
  }
  // Logged before the marker is inserted, because that insert is a change of its own.
  util::log::infof("cleanup", "cleared {} pre-filter news card(s) (one-time)", conn.changes());
  auto marked =
      conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, 'true')", kMarker);
  if (!marked) util::log::errorf("cleanup", "pre-filter news purge not marked: {}", marked.error());
}

}  // namespace zoplin::generator::news
