// Decimal numbers read from text that comes from outside (settings rows, query strings, child
// process output).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zoplin::util::decimal {

// An unsigned 32-bit decimal number: an optional "+", then digits only, nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view s);

// A floating-point decimal number as from_chars reads it, also with one leading "+" (a plus
// before a minus stays unreadable); the whole text must be used.
std::optional<double> parse_double(std::string_view s);

}  // namespace zoplin::util::decimal
