// Reading the markup of feed documents without an XML parser: tags by whole name, attributes in
// either quote style, elements up to their end tag, CDATA sections and comments skipped whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zoplin::generator::news {

// Where the next "<" at or after `from` starts a tag, or npos. CDATA sections and comments are
// passed over whole, so markup-looking text inside them is never taken for a tag; an unclosed one
// runs to the end of the text.
std::size_t next_tag(std::string_view text, std::size_t from);

// Whether the text after a "<" begins with this name as a whole name: followed by white space,
// ">", "/" or the end of the text.
bool names(std::string_view rest, std::string_view name);

// The position of the ">" that closes the tag starting at `at`; a ">" inside a quoted attribute
// value does not close it. npos when the tag is never closed.
std::size_t tag_end(std::string_view text, std::size_t at);

// The value of an attribute in a tag's text (from its "<" to its closing ">" or the end), quoted
// with either quote character or unquoted, white space allowed around "=". Entities are left as
// written. Nothing when the tag has no such attribute.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);

// An element: its start tag (from "<" to before ">") and its content as written.
struct Element {
  std::string_view tag;
  std::string_view content;
};

// The element of that name whose start tag begins at `at`, with its content up to the first end
// tag "</name>" (white space allowed before ">") that is not inside a CDATA section or a comment.
// A start tag ending in "/>" has empty content. Nothing when the start tag or the end tag is
// missing.
std::optional<Element> element_at(std::string_view text, std::size_t at, std::string_view name);

// The content's text with the CDATA markers removed and comments dropped, so text and CDATA
// sections may alternate; made in `buffer` only when the content holds more than one section.
std::string_view unwrap_cdata(std::string_view content, std::string& buffer);

}  // namespace zoplin::generator::news
