// Capitalising a setting value for prompts and deck names: the full Unicode upper-case mapping of
// the first character ("ß" gives "SS"), the rest unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zoplin::generator {

std::string capitalize(std::string_view text);

}  // namespace zoplin::generator
