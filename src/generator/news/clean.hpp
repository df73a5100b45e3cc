// Text clean-up of feed element content: markup, entities and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoplin::generator::news {

// Every "<…>" dropped, and a ">" outside a tag dropped too; an unclosed "<" drops the rest.
std::string strip_markup(std::string_view s);

// The common HTML entities and numeric references ("&#8217;", "&#x27;"; zero, a surrogate or a
// value past U+10FFFF gives U+FFFD) replaced, one entity over the whole text after the other,
// "&amp;" first: so "&amp;lt;" becomes "<", as feeds that escape twice expect.
std::string decode_entities(std::string s);

// The five XML entities and numeric references decoded in one pass, for attribute values
// ("&amp;lt;" stays "&lt;").
std::string decode_xml_entities(std::string_view s);

// Words separated by runs of Unicode white space, joined by single blanks, controls other than
// white space removed. With a limit it may stop once the result is longer than `limit` bytes,
// for a caller that keeps only a prefix.
std::string collapse_spaces(std::string_view s, std::size_t limit = std::string_view::npos);

// collapse_spaces(decode_entities(strip_markup(s)), limit), made without the intermediate texts:
// one pass over `s`, or when it holds markup, a pass that copies the text between tags into
// `scratch` a stretch at a time and a second pass over that. A caller cleaning many elements
// passes the same scratch each time, so it is allocated once.
std::string clean_text(std::string_view s, std::size_t limit, std::string& scratch);

}  // namespace zoplin::generator::news
