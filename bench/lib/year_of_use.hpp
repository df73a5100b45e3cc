// The year of heavy use the statistics benchmarks read: 100,000 waits and 400,000 card events in
// the 365 days before year_end().
#pragma once

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::bench {

// The instant the year ends: the benchmarks' clock.
util::SysTime year_end();

// Fills a migrated, empty store; exits the process when a statement fails.
void fill_year_of_use(db::Conn& conn);

}  // namespace zoplin::bench
