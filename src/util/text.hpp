// Small text helpers shared across modules.
#pragma once

#include <string>
#include <string_view>

namespace zoplin::util::text {

// White space removed from both ends (space, tab, CR, LF, VT, FF).
std::string_view trim(std::string_view s);

// White space removed from both ends, then every double-quote character from both ends. JSON
// escapes are not decoded: this is how a few readers take a stored value as plain text.
std::string_view trim_quotes(std::string_view s);

// Whether the texts are equal with ASCII letters compared without regard to case.
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace zoplin::util::text
