// The housekeeping statements and their log lines.
#include "settings/housekeeping.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "settings/store.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::settings {
namespace {

// Cleans up waits and cards with SQL statements on a connection that is already locked. The timed
// route is run_maintenance, which takes the connection once and passes it to three jobs in turn.
// The other route starts from a changed setting: purge_language_mismatched looks the key up in a
// table, suppresses the matching cards and, for the interface language, goes on to rewrite the
// list of disabled decks.
constexpr std::chrono::seconds kStaleNews{172800};

// The presence of this settings row marks the one-time purge as done; under another name the purge
// would run again.
constexpr std::string_view kMarker = "news_pubdate_purge_v1";

// The starter decks that follow the interface language, in the order they are added.
constexpr std::array<std::string_view, 2> kStarterDecks{"starter_aiml_concepts",
                                                        "starter_basic_vocab"};

// Ties a setting to the card types whose generated cards no longer fit once it changes.
struct Withdrawal {
  std::string_view key;
  std::vector<std::string_view> kinds;
};

// Built on first use and shared by later calls. The kind texts are bound directly against the card
// type column, so they must match it exactly.
const std::array<Withdrawal, 6>& withdrawals() {
  static const std::array<Withdrawal, 6> table{{
      {"app_language", {"concept", "news", "vocab"}},
      {"domain_topics", {"concept"}},
      {"domain_levels", {"concept"}},
      {"learning_level", {"vocab"}},
      {"learning_language", {"vocab"}},
      {"news_categories", {"news"}},
  }};
  return table;
}

}  // namespace

// The end time written is the moment of the pass, not the moment the wait passed its age limit.
void reap_stale_waits(db::Conn& conn, const util::Clock& clock) {
  std::string cutoff = util::rfc3339_utc(clock.now() - kStaleWaitAge);
  std::string ended = util::rfc3339_utc(clock.now());
  auto r = conn.execute(
      "UPDATE waits SET outcome = 'abandoned', ended_at = ?1 WHERE outcome IS NULL AND "
      "ended_at IS NULL AND started_at < ?2",
      ended, cutoff);
  if (r && conn.changes() > 0) util::log::infof("cleanup", "reaped {} stale wait(s)", conn.changes());
}

void purge_stale_news(db::Conn& conn, const util::Clock& clock) {
  // The cutoff is a whole date: on 10 May the cutoff is 8 May, so cards dated 8 May stay and those
  // dated 7 May go.
  std::string cutoff = util::local_date(clock.now() - kStaleNews);
  auto r = conn.execute(
      "DELETE FROM cards WHERE type = 'news' AND state = 'ready' AND batch_date < ?1", cutoff);
  if (r && conn.changes() > 0)
    util::log::infof("cleanup", "purged {} stale news card(s)", conn.changes());
}

void purge_prefilter_news_once(db::Conn& conn) {
  auto done = conn.query("SELECT 1 FROM settings WHERE key = ?1", kMarker);
  if (done) {
    // Only a marker row that was actually read stops the purge; a failed lookup counts as not
    // done.
    auto row = done->step();
    if (row && *row) return;
  }
  if (conn.execute("DELETE FROM cards WHERE type = 'news' AND state = 'ready'"))
    util::log::infof("cleanup", "cleared {} pre-filter news card(s) (one-time)", conn.changes());
  // Written whatever the delete did, so the purge is never attempted twice.
  (void)conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, 'true')", kMarker);
}

void purge_language_mismatched(db::Conn& conn, std::string_view key) {
  const auto& table = withdrawals();
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& w) { return w.key == key; });
  if (it == table.end()) return;
  // The gen_source condition leaves cards from other sources alone, and the rows are kept with a
  // new state rather than deleted.
  for (std::string_view kind : it->kinds)
    (void)conn.execute(
        "UPDATE cards SET state = 'suppressed' WHERE type = ?1 AND gen_source = 'openrouter' AND "
        "state = 'ready'",
        kind);
  // The sync reads the language back from the settings, so the new value must be stored before
  // this call.
  if (key == "app_language") sync_starter_decks_for_language(conn);
}

void sync_starter_decks_for_language(db::Conn& conn) {
  SettingsMap map = get_all(conn);
  std::string language = "english";
  if (auto it = map.find("app_language"); it != map.end() && it->second.is_string())
    language = it->second.get<std::string>();

  std::vector<std::string> decks;
  if (auto it = map.find("disabled_decks"); it != map.end() && it->second.is_array())
    for (const auto& item : it->second)
      if (item.is_string()) decks.push_back(item.get<std::string>());

  auto holds = [&](std::string_view id) {
    return std::find(decks.begin(), decks.end(), id) != decks.end();
  };
  if (language != "english") {
    // Only absent ids are appended: x, starter_basic_vocab becomes x, starter_basic_vocab,
    // starter_aiml_concepts.
    for (std::string_view id : kStarterDecks)
      if (!holds(id)) decks.emplace_back(id);
  } else {
    // Removes the starter ids whoever added them; other entries stay in place.
    std::erase_if(decks, [](const std::string& id) {
      return std::find(kStarterDecks.begin(), kStarterDecks.end(), id) != kStarterDecks.end();
    });
  }
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = 'disabled_decks'",
                     util::jsonx::dump(json(decks)));
}

void run_maintenance(db::Db& db, const util::Clock& clock) {
  auto conn = db.conn();
  reap_stale_waits(*conn, clock);
  purge_stale_news(*conn, clock);
  purge_prefilter_news_once(*conn);
}

}  // namespace zoplin::settings
