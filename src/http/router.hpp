// Requests, answers and routing of the HTTP server: routes by method and exact path, each with an
// optional check that sees the header before the body is read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.hpp"
#include "util/json.hpp"

namespace zoplin::http {

// Query parameters as URL-decoded form values ("+" is a blank, invalid UTF-8 becomes U+FFFD); a
// name given twice keeps its last value, a name without "=" has the empty value.
using Query = std::map<std::string, std::string>;
Query parse_query(std::string_view query);
std::string form_decode(std::string_view text);

struct ServerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?", not decoded
  Query query;
  Headers headers;   // in the order received; a header sent with an empty value is kept
  std::string body;  // empty while a route's header check runs
  std::string peer;  // the connection's remote address as text ("127.0.0.1", "::1")
  std::uint16_t peer_port = 0;
  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

struct ServerResponse {
  int status = 200;
  Headers headers;
  std::string body;

  // The value as compact JSON text with content type "application/json".
  static ServerResponse json(const zoplin::json& value, int status = 200);
  static ServerResponse empty(int status);
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;

// The answer of a deferred route, given once from any thread when it is ready (a later call does
// nothing). Copies share the one answer; when the last copy goes without having answered, the
// request is answered 500 "internal error", so a lost answer never leaves a client waiting.
class Responder {
 public:
  explicit Responder(std::function<void(ServerResponse)> send);
  void operator()(ServerResponse response) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
// A handler that answers later, through the Responder, so that slow work runs elsewhere and not on
// the server's threads. It runs on a server thread and must return quickly; the request it is
// given lives only for the call.
using DeferredHandler = std::function<void(const ServerRequest&, Responder)>;
// Runs once the header is read: an answer refuses the request and its body is never read.
using HeaderCheck = std::function<std::optional<ServerResponse>(const ServerRequest&)>;

struct Route {
  std::string method;
  std::string path;          // exact, or ending in "/*": every longer path under that folder
  Handler handler;           // empty for a deferred route
  DeferredHandler deferred;  // set instead of the handler for a deferred route
  HeaderCheck before_body;
  bool matches(std::string_view target) const;
};

class Router {
 public:
  Router& add(std::string method, std::string path, Handler handler, HeaderCheck before_body = {});
  Router& get(std::string path, Handler handler) {
    return add("GET", std::move(path), std::move(handler));
  }
  Router& post(std::string path, Handler handler, HeaderCheck before_body = {}) {
    return add("POST", std::move(path), std::move(handler), std::move(before_body));
  }
  Router& post_deferred(std::string path, DeferredHandler handler, HeaderCheck before_body = {});

  // The route for this method and path, else nothing; `allowed` then lists the methods the path
  // has ("GET, POST"), empty for a path without routes.
  const Route* find(std::string_view method, std::string_view path, std::string* allowed) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace zoplin::http
