// The shape each page-settable setting's value must have: a boolean, an array of texts, one of
// a fixed set of texts, a list of known topics, categories or agents, an object of known domains
// to levels, or a number. Settings are read all over the program, and a wrong type would reach
// every reader; a topic the generator and the web service do not know would make every refill of
// its kind fail. The write path refuses both instead.
#pragma once

#include <string_view>

#include "util/json.hpp"

namespace zoplin::commands {

// True when `value` has the shape `key` takes; a key outside the table accepts any value (the
// store then decides whether the key may be written at all).
bool valid_setting_value(std::string_view key, const json& value);

// The settings whose change decides what cards are made: a write starts refills of every kind.
bool content_setting(std::string_view key);

}  // namespace zoplin::commands
