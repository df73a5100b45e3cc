// Route lookup, form decoding of queries and the answer helpers.
#include "util/http_router.hpp"

namespace zoplin::http {
namespace {

// Turns a raw query string into decoded names and values, and matches a request's method and path
// against the routes added to a Router. parse_query splits the text before decoding each piece, so
// an escaped "&" or "=" stays data. form_decode gathers plain bytes and repairs them with
// lossy_utf8 last, because one character may span several escapes. Lookup compares whole paths in
// the order the routes were added.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Reads s[0] unchecked, so s must not be empty; lossy_utf8 calls this only while bytes remain.
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 followed by less than 90 is overlong; F4 followed by more than 8F lies past U+10FFFF.
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t n = utf8_sequence(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so a valid character right after a broken one is still found.
      n = 1;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%C3" gives 12 * 16 + 3 = 195.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;  // a "%" without two hex digits stays as it is
    }
  }
  return lossy_utf8(bytes);
}

Query parse_query(std::string_view query) {
  Query out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    // A repeated name keeps its last value.
    out[std::move(name)] =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return out;
}

ServerResponse ServerResponse::json(const zoplin::json& value, int status) {
  return {status, {{"Content-Type", "application/json"}}, jsonx::dump(value)};
}

ServerResponse ServerResponse::empty(int status) { return {status, {}, {}}; }

Router& Router::add(std::string method, std::string path, Handler handler,
                    HeaderCheck before_body) {
  routes_.push_back({std::move(method), std::move(path), std::move(handler), std::move(before_body)});
  return *this;
}

// When the path exists only under other methods, the result is null and `allowed` lists them, as
// in "GET, POST"; for an unknown path it stays empty, which tells the two misses apart.
const Route* Router::find(std::string_view method, std::string_view path,
                          std::string* allowed) const {
  if (allowed) allowed->clear();
  for (const auto& r : routes_) {
    if (r.path != path) continue;
    if (r.method == method) return &r;
    if (allowed) *allowed += (allowed->empty() ? "" : ", ") + r.method;
  }
  return nullptr;
}

}  // namespace zoplin::http
