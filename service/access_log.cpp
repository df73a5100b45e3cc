// Access log lines, tagged "[zoplin][access]" like every other diagnostic.
#include "service/access_log.hpp"

#include <chrono>

#include "util/log.hpp"

namespace zoplin::service {
namespace {

using Clock = std::chrono::steady_clock;

// Wraps a handler or a header check in a closure that times the call and passes its answer on
// unchanged, writing one JSON line through write_line. The clock starts before the wrapped call
// and is read again inside write_line, so the line is written once the answer exists. Milliseconds
// are cut, not rounded, to three decimals: 12.3456 becomes 12345 and then 12.345.
void write_line(const http::ServerRequest& request, const http::ServerResponse& response,
                Clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  json line = {{"bytes", response.body.size()},
               {"method", request.method},
               {"ms", static_cast<double>(static_cast<long long>(ms * 1000)) / 1000},
               {"path", util::log::clip(request.path, 200)},
               {"status", response.status}};
  util::log::info("access", util::jsonx::dump(line));
}

}  // namespace

http::Handler logged(http::Handler handler) {
  return [handler = std::move(handler)](const http::ServerRequest& request) {
    const auto start = Clock::now();
    http::ServerResponse response = handler(request);
    write_line(request, response, start);
    return response;
  };
}

http::HeaderCheck logged_check(http::HeaderCheck check) {
  return [check = std::move(check)](const http::ServerRequest& request) {
    const auto start = Clock::now();
    auto refusal = check(request);
    // An empty result means the check let the request pass, so nothing is logged here.
    if (refusal) write_line(request, *refusal, start);
    return refusal;
  };
}

}  // namespace zoplin::service
