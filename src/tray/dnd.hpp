// Do-not-disturb as the tray starts and ends it: the choices of its four items, the settings each
// writes, the card it takes away, and which item shows the period now in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "context/app.hpp"
#include "util/clock.hpp"

namespace zoplin::tray {

struct DndChoice {
  enum class Kind { minutes, tomorrow, off };
  Kind kind = Kind::off;
  std::uint64_t minutes = 0;  // Kind::minutes only

  static DndChoice for_minutes(std::uint64_t n) { return {Kind::minutes, n}; }
  static DndChoice until_tomorrow() { return {Kind::tomorrow, 0}; }
  static DndChoice off() { return {Kind::off, 0}; }
};

// What a choice stores: the end time (RFC 3339; none to end the period) and the mode text.
struct DndSetting {
  std::optional<std::string> until;
  std::string mode;
};

// Minutes(n): now + n minutes in UTC, mode n in decimal. Tomorrow: the next local midnight by the
// calendar (so a day on which the clocks change still ends at midnight), with the local offset in
// force then, mode "tomorrow". Off: no end, mode "".
DndSetting dnd_setting(const DndChoice& choice, util::SysTime now);

// Stores the choice under the database lock and, unless it is off, takes the card on screen away:
// clears the overlay state, hides the overlay (the tray turns idle) and emits "overlay:hide" with
// {"mode":"dnd"}. The card goes even when the write failed; the answer is the write's. Any
// thread; call it without the database lock.
Result<void> set_dnd(App& app, const DndChoice& choice);

// The tray item of the period in force: 13 (off) without one, 10 for mode "15", 12 for
// "tomorrow", 11 for any other mode. Takes the database lock.
std::int64_t current_dnd_tag(App& app);

}  // namespace zoplin::tray
