// Feed bodies to UTF-8 text, by the character set the server, the document or its byte-order
// mark names.
#pragma once

#include <string>
#include <string_view>

namespace zoplin::generator::news {

// A decoded body and what it was decoded from.
struct DecodedBody {
  std::string text;     // valid UTF-8, the byte-order mark removed
  std::string charset;  // the name that chose the decoding, empty for the UTF-8 default
  bool known = true;    // false when that name is no character set: the text is lossy UTF-8
};

// The body decoded by its byte-order mark, else the charset parameter of the Content-Type
// header (empty when there is none), else the encoding of the XML declaration, else as UTF-8.
// Bytes that are invalid in the chosen set become U+FFFD. Latin-1 and ASCII are read as
// windows-1252, of which both are subsets in all but unused control codes.
DecodedBody decode_body(std::string_view body, std::string_view content_type);

// The charset parameter of a Content-Type header value, unquoted; empty when there is none.
std::string_view content_type_charset(std::string_view content_type);

// The encoding named by the XML declaration at the start of the body, empty when there is none.
std::string_view declared_encoding(std::string_view body);

}  // namespace zoplin::generator::news
