// UTF-8 decoding of bytes from outside (child process output, feed bodies) that may be invalid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoplin::util::text {

// The bytes as valid UTF-8: each maximal invalid subsequence becomes U+FFFD, as the Unicode
// standard recommends (so "\xE2\x82" followed by "a" gives one U+FFFD and "a").
std::string lossy_utf8(std::string_view bytes);

// The UTF-8 encoding of a code point appended to `out`; a surrogate or a value above U+10FFFF
// appends U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view s, std::size_t limit);

}  // namespace zoplin::util::text
