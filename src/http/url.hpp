// Addresses as a browser reads them: a reference (a Location header, a link) against the address
// it came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoplin::http {

// `reference` resolved against the absolute address `base` (RFC 3986: an absolute address stays,
// "//host/…", "/path" and relative paths take what they lack from `base`); nothing when either
// cannot be read.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

// The scheme of an absolute address, lower-cased ("https"); empty when it has none.
std::string url_scheme(std::string_view url);

}  // namespace zoplin::http
