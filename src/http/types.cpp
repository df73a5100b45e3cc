// Header lookup and the table of standard reason phrases.
#include "http/types.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace zoplin::http {
namespace {

// Equality that ignores case for ASCII letters alone: both sides are folded byte by byte, so
// "Content-Type" equals "content-type", while bytes outside A-Z must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  // Adding 32 turns 'A' (65) into 'a' (97). Unlike std::tolower, this depends on no locale and is
  // well defined for negative char values.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The sizes must be compared first: std::equal with three iterators takes its length from `a`
  // and would read past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The phrases of the registered codes, in the wording most HTTP libraries print.
constexpr std::array<std::pair<int, std::string_view>, 60> kReasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

// The result is a view into the matching entry of `headers`, not a copy, so it must not be used
// after that list is changed or destroyed.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (iequal(h.name, name)) return std::string_view(h.value);
  // Distinct from a header present with an empty value, which gives an engaged optional holding an
  // empty view.
  return std::nullopt;
}

// Scans kReasons from the start; the returned views point at string literals and so stay valid for
// the whole run.
std::string_view reason_phrase(int status) {
  for (const auto& [code, phrase] : kReasons)
    if (code == status) return phrase;
  return "<unknown status code>";
}

// A code missing from the table still gives text: 299 becomes "299 <unknown status code>".
std::string status_text(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

}  // namespace zoplin::http
