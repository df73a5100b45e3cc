// Housekeeping: closing abandoned waits, purging stale and pre-filter news, and withdrawing
// generated cards when a setting that shaped them changes. Every function runs on a connection
// whose Db lock the caller holds, reports nothing back, and drops statement errors: the next
// maintenance pass simply tries again.
#pragma once

#include <chrono>
#include <string_view>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::settings {

// Past this age an open wait counts as abandoned: its agent turn will never send its stop.
inline constexpr std::chrono::seconds kStaleWaitAge{1800};

// Open waits (no outcome, no end) started more than 30 minutes ago become `abandoned`.
void reap_stale_waits(db::Conn& conn, const util::Clock& clock = util::system_clock());

// Deletes ready news cards whose batch date lies before the local date of 48 hours ago.
void purge_stale_news(db::Conn& conn, const util::Clock& clock = util::system_clock());

// Once per database (marker `news_pubdate_purge_v1`): deletes every ready news card.
void purge_prefilter_news_once(db::Conn& conn);

// After `key` was written: suppresses the ready generated cards of the kinds that key shapes;
// for `app_language` also switches the English starter decks off or on.
void purge_language_mismatched(db::Conn& conn, std::string_view key);

// Disables both starter decks for an interface language other than "english", enables them for
// "english"; the other entries of `disabled_decks` keep their order.
void sync_starter_decks_for_language(db::Conn& conn);

// One maintenance pass: the three periodic jobs in order under one hold of the lock.
void run_maintenance(db::Db& db, const util::Clock& clock = util::system_clock());

}  // namespace zoplin::settings
