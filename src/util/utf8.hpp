// UTF-8 decoding of bytes from outside (child process output, feed bodies) that may be invalid.
#pragma once

#include <string>
#include <string_view>

namespace zoplin::text {

// The bytes as valid UTF-8: each maximal invalid subsequence becomes U+FFFD, as the Unicode
// standard recommends (so "\xE2\x82" followed by "a" gives one U+FFFD and "a").
std::string lossy_utf8(std::string_view bytes);

}  // namespace zoplin::text
