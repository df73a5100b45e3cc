// The tags of the tray menu's action rows; the display rows count up from display_first.
#pragma once

#include <cstdint>

namespace zoplin::tray::tags {

inline constexpr std::int64_t stats = 1;
inline constexpr std::int64_t settings = 2;
inline constexpr std::int64_t quit = 3;
inline constexpr std::int64_t dnd_15 = 10;
inline constexpr std::int64_t dnd_60 = 11;
inline constexpr std::int64_t dnd_tomorrow = 12;
inline constexpr std::int64_t dnd_off = 13;
inline constexpr std::int64_t position_first =
    20;  // bottom right, bottom left, top right, top left
inline constexpr std::int64_t position_last = 23;
inline constexpr std::int64_t display_first = 30;

}  // namespace zoplin::tray::tags
