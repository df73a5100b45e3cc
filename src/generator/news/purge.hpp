// Housekeeping of the news stock: stale cards and the ones fetched before the publication-date
// filter. Each function runs on a connection whose Db lock the caller holds, reports nothing back
// and leaves a failed statement to the next maintenance pass.
#pragma once

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::generator::news {

// Deletes ready news cards whose batch date lies before the local date of 48 hours ago.
void purge_stale_news(db::Conn& conn, const util::Clock& clock = util::system_clock());

// Once per database (marker `news_pubdate_purge_v1`, written only after the delete succeeded):
// deletes every ready news card.
void purge_prefilter_news_once(db::Conn& conn);

}  // namespace zoplin::generator::news
