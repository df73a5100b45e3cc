// UTF-8 walking: decoding of bytes from outside (child process output, feed bodies) that may be
// invalid, Unicode white space and first-letter upper-casing. The only place that steps through
// UTF-8 characters.
#pragma once

#include <cstddef>
#include <optional>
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

// The byte length of the Unicode white-space character starting at s[i], or 0; a byte matcher
// with no character data, for passes over long texts.
std::size_t unicode_space_at(std::string_view s, std::size_t i);

// Unicode white space removed from both ends; invalid UTF-8 is kept as it is.
std::string_view trim_unicode(std::string_view s);

// The offset just past the character at `i`; an invalid byte sequence counts as one character.
std::size_t next_char(std::string_view s, std::size_t i);

// The code points of valid UTF-8; nothing when any byte sequence is invalid.
std::optional<std::u32string> decode_utf8(std::string_view s);

// True when every byte belongs to a valid UTF-8 character.
bool valid_utf8(std::string_view s);

// The text with the full Unicode upper-case mapping of its first character ("ß" gives "SS"), the
// rest unchanged; text that does not start with a valid character comes back as it is.
std::string capitalize(std::string_view text);

}  // namespace zoplin::util::text
