// First-character upper-casing through ICU's full case mapping.
#include "generator/capitalize.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace zoplin::generator {

std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t end = 0;
  UChar32 first;
  U8_NEXT(bytes, end, length, first);
  // Not a valid scalar value at the start: nothing to map, keep the bytes as they are.
  if (first < 0) return std::string(text);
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
  return std::string(out, static_cast<std::size_t>(out_len)) + std::string(text.substr(end));
}

}  // namespace zoplin::generator
