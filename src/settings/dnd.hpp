// Do-not-disturb as the settings table holds it: `dnd_until` (an RFC 3339 time or null) and
// `dnd_mode`. Every function takes a connection whose Db lock the caller holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::settings {

// The end of the period as stored: nothing unless `dnd_until` holds a JSON string with an
// RFC 3339 instant.
std::optional<util::SysTime> dnd_until(db::Conn& conn);

// Do-not-disturb is on while `dnd_until` holds a JSON string with an RFC 3339 instant later than
// now (strictly).
bool dnd_active(db::Conn& conn, const util::Clock& clock = util::system_clock());

// The mode text while do-not-disturb is on ("unknown" when empty or unreadable); nothing when off.
std::optional<std::string> dnd_mode_active(db::Conn& conn,
                                           const util::Clock& clock = util::system_clock());

// With an end time starts or moves do-not-disturb with the mode; without one ends it. Failed
// writes are dropped.
void set_dnd(db::Conn& conn, const std::optional<std::string>& until, std::string_view mode);
// The same, answering the first failed write (both are attempted).
Result<void> write_dnd(db::Conn& conn, const std::optional<std::string>& until,
                       std::string_view mode);

}  // namespace zoplin::settings
