// The UTF-8 helpers that need Unicode character data, through ICU.
#include <climits>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "util/unicode.hpp"

namespace zoplin::util::text {
namespace {

// ICU's decoding macros report a malformed sequence as a negative code point. Such bytes are
// therefore never white space, and trimming stops at them instead of removing them.
bool is_white(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

const std::uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view s) {
  // ICU offsets are signed 32-bit, so a longer text is refused before the cast below could turn
  // its size into a wrong or negative length.
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto* p = bytes_of(s);
  int32_t len = static_cast<int32_t>(s.size());
  std::u32string out;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    // U8_NEXT moves i forward even over a malformed sequence, so the loop always makes progress.
    U8_NEXT(p, i, len, c);
    if (c < 0) return std::nullopt;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string_view trim_unicode(std::string_view s) {
  const auto* p = bytes_of(s);
  int32_t len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    if (!is_white(c)) break;
    begin = next;
  }
  int32_t end = len;
  // The backward scan is bounded by `begin`, so text made only of white space leaves both offsets
  // equal and gives an empty view. For " a ", begin becomes 1 and end goes from 3 to 2, leaving
  // "a".
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (!is_white(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// `i` must be below s.size(), because U8_NEXT reads the byte at `i` before it checks any bound.
std::size_t next_char(std::string_view s, std::size_t i) {
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes_of(s), pos, static_cast<std::int32_t>(s.size()), c);
  (void)c;
  return static_cast<std::size_t>(pos);
}

bool valid_utf8(std::string_view s) {
  std::int32_t pos = 0;
  const auto length = static_cast<std::int32_t>(s.size());
  while (pos < length) {
    UChar32 c;
    U8_NEXT(bytes_of(s), pos, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  int32_t length = static_cast<int32_t>(text.size());
  int32_t end = 0;
  UChar32 first;
  U8_NEXT(bytes_of(text), end, length, first);
  // Not a valid scalar value at the start: nothing to map, keep the bytes as they are.
  if (first < 0) return std::string(text);
  // Two UTF-16 units hold any code point, since those above U+FFFF take a surrogate pair. The
  // append macro checks no bounds and relies on the test for a negative value above.
  UChar in[2];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, first);
  // u_strToUpper applies the special full mappings (ß → SS, ŉ → ʼN); the root locale keeps the
  // result the same for every user.
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t upper_len = u_strToUpper(upper, 8, in, in_len, "", &status);
  char out[32];
  int32_t out_len = 0;
  if (U_SUCCESS(status)) u_strToUTF8(out, sizeof out, &out_len, upper, upper_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  // `end` is the byte length of the original first character, not of its mapping, so the rest is
  // cut correctly when the two differ. For "ßa", end is 2 and out holds "SS", which gives "SSa".
  return std::string(out, static_cast<std::size_t>(out_len)) + std::string(text.substr(end));
}

}  // namespace zoplin::util::text
