// Charset detection by the byte-order mark, the header and the declaration; conversion through
// ICU's converters, with UTF-8 itself checked without them.
#include "generator/news/charset.hpp"

#include <array>
#include <memory>
#include <optional>

#include <unicode/ucnv.h>

#include "generator/news/markup.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace zoplin::generator::news {
namespace {

// A declaration is a short line at the very start; past this the body has none.
constexpr std::size_t kDeclarationWindow = 512;
// Longer names are no charset names; they are cut to this in the record of the decoding.
constexpr std::size_t kLabelLimit = 40;

using util::text::iequals_ascii;
using util::text::trim;

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// Letters, digits and the punctuation of registered charset names only.
bool is_label(std::string_view label) {
  if (label.empty() || label.size() > kLabelLimit) return false;
  for (char c : label) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("-_.:+()").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The label as it may be shown: cut, anything outside the name alphabet as "?".
std::string shown_label(std::string_view label) {
  std::string out(label.substr(0, kLabelLimit));
  for (char& c : out)
    if (!is_label(std::string_view(&c, 1))) c = '?';
  return out;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// The converter for a label; Latin-1 and ASCII labels get windows-1252, as browsers read them,
// since feeds so labelled use its quotes and dashes in 0x80..0x9F.
Converter converter_for(const std::string& label) {
  auto converter = open_converter(label.c_str());
  if (!converter) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const std::string_view name = ucnv_getName(converter.get(), &status);
  if (U_SUCCESS(status) && (name == "ISO-8859-1" || name == "US-ASCII"))
    return open_converter("windows-1252");
  return converter;
}

// The bytes converted to UTF-8; bytes invalid in the set become U+FFFD (or U+001A, the
// substitute of some single-byte sets, which the clean-up drops as a control).
std::optional<std::string> convert(std::string_view bytes, UConverter* from) {
  auto to = open_converter("UTF-8");
  if (!to) return std::nullopt;
  std::string out(bytes.size() + bytes.size() / 2 + 64, '\0');
  const char* source = bytes.data();
  char* target = out.data();
  std::array<UChar, 4096> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  // The first call starts afresh; after a full target the next goes on where it stopped.
  for (UBool reset = 1;; reset = 0) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from, &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, /*flush=*/1, &status);
    const auto used = static_cast<std::size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(used);
    return out;
  }
}

}  // namespace

std::string_view content_type_charset(std::string_view content_type) {
  for (auto semicolon = content_type.find(';'); semicolon != std::string_view::npos;) {
    const auto next = content_type.find(';', semicolon + 1);
    const auto param = trim(content_type.substr(semicolon + 1, next == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : next - semicolon - 1));
    semicolon = next;
    const auto equals = param.find('=');
    if (equals == std::string_view::npos ||
        !iequals_ascii(trim(param.substr(0, equals)), "charset"))
      continue;
    auto value = trim(param.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return trim(value);
  }
  return {};
}

std::string_view declared_encoding(std::string_view body) {
  if (!body.starts_with("<?xml")) return {};
  const auto end = body.substr(0, kDeclarationWindow).find("?>");
  if (end == std::string_view::npos) return {};
  const auto encoding = attribute(body.substr(0, end), "encoding");
  if (!encoding) return {};
  const auto label = trim(*encoding);
  // A declaration read as single bytes cannot be in a set of wider units, whatever it says.
  for (std::string_view wide : {"utf-16", "utf-32", "ucs-2", "ucs-4", "unicode"})
    if (istarts_with(label, wide)) return {};
  return label;
}

DecodedBody decode_body(std::string_view body, std::string_view content_type) {
  struct Mark {
    std::string_view bytes;
    std::string_view charset;
  };
  static constexpr std::array<Mark, 3> kMarks = {
      {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFE\xFF", "UTF-16BE"}, {"\xFF\xFE", "UTF-16LE"}}};
  std::string_view label;
  for (const auto& mark : kMarks) {
    if (!body.starts_with(mark.bytes)) continue;
    body.remove_prefix(mark.bytes.size());
    label = mark.charset;
    break;
  }
  if (label.empty()) label = content_type_charset(content_type);
  if (label.empty()) label = declared_encoding(body);

  DecodedBody decoded;
  decoded.charset = shown_label(label);
  if (label.empty() || iequals_ascii(label, "utf-8") || iequals_ascii(label, "utf8")) {
    decoded.text = util::text::lossy_utf8(body);
    return decoded;
  }
  std::optional<std::string> text;
  if (is_label(label)) {
    if (auto converter = converter_for(std::string(label))) text = convert(body, converter.get());
  }
  decoded.known = text.has_value();
  decoded.text = text ? std::move(*text) : util::text::lossy_utf8(body);
  return decoded;
}

}  // namespace zoplin::generator::news
