// Route lookup, form decoding of queries and the answer helpers.
#include "http/router.hpp"

#include <atomic>

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zoplin::http {
namespace {

// Gives -1 for anything that is not a hex digit, so a caller tests for >= 0 before using the
// value; 'f' and 'F' both give 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Collects raw bytes first and repairs UTF-8 only at the end, since one character may span several
// escapes: "%C3%A9" is valid only once both bytes are joined.
std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a literal "+"; it is appended directly, so it never becomes
      // a blank.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;  // a "%" without two hex digits stays as it is
    }
  }
  return util::text::lossy_utf8(bytes);
}

Query parse_query(std::string_view query) {
  Query out;
  while (!query.empty()) {
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name or
    // value.
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the loop would take the same last pair
    // forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    // Only the first "=" separates: "a=b=c" stores "b=c" under "a".
    out[std::move(name)] =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return out;
}

ServerResponse ServerResponse::json(const zoplin::json& value, int status) {
  return {status, {{"Content-Type", "application/json"}}, util::jsonx::dump(value)};
}

ServerResponse ServerResponse::empty(int status) { return {status, {}, {}}; }

struct Responder::State {
  std::function<void(ServerResponse)> send;
  std::atomic<bool> answered{false};

  void answer(ServerResponse response) noexcept {
    // The atomic exchange lets one caller through, so racing threads never both touch `send`.
    if (answered.exchange(true)) return;
    // Let go of what the sender holds (the connection) once answered, even while copies remain.
    auto once = std::move(send);
    // A moved-from std::function has an unspecified state, hence the explicit reset.
    send = nullptr;
    // An exception leaving this noexcept function would end the process; after a failed send
    // `answered` stays true, so nothing is retried.
    try {
      once(std::move(response));
    } catch (const std::exception& e) {
      util::log::errorf("http", "answer failed: {}", e.what());
    } catch (...) {
      util::log::error("http", "answer failed: unknown exception");
    }
  }
  ~State() {
    if (answered.load()) return;
    answer(ServerResponse::json(zoplin::json{{"error", "internal error"}, {"ok", false}}, 500));
  }
};

Responder::Responder(std::function<void(ServerResponse)> send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void Responder::operator()(ServerResponse response) const { state_->answer(std::move(response)); }

Router& Router::add(std::string method, std::string path, Handler handler,
                    HeaderCheck before_body) {
  routes_.push_back(
      {std::move(method), std::move(path), std::move(handler), {}, std::move(before_body)});
  return *this;
}

Router& Router::post_deferred(std::string path, DeferredHandler handler, HeaderCheck before_body) {
  routes_.push_back({"POST", std::move(path), {}, std::move(handler), std::move(before_body)});
  return *this;
}

bool Route::matches(std::string_view target) const {
  if (path.ends_with("/*")) {
    std::string_view prefix(path.data(), path.size() - 1);
    return target.size() > prefix.size() && target.starts_with(prefix);
  }
  return path == target;
}

// Routes are tried in the order added, and the first match on both path and method wins. The
// pointer refers into `routes_`, so adding a route may invalidate it. `allowed` is meaningful only
// when the result is null: a successful POST lookup may leave "GET" in it.
const Route* Router::find(std::string_view method, std::string_view path,
                          std::string* allowed) const {
  if (allowed) allowed->clear();
  for (const auto& r : routes_) {
    if (!r.matches(path)) continue;
    if (r.method == method) return &r;
    if (allowed) *allowed += (allowed->empty() ? "" : ", ") + r.method;
  }
  return nullptr;
}

}  // namespace zoplin::http
