// The product's web service: its base address, the device credentials and the request every call
// to it starts from. The only code that knows where the service lives and what it expects.
#pragma once

#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "http/client.hpp"
#include "util/result.hpp"

namespace zoplin::generator {

// Overrides the built-in base address (tests, staging).
inline constexpr const char* kServiceUrlEnv = "ZOPLIN_SERVICE_URL";

struct ServiceConfig {
  std::string base_url;  // scheme, host and optional port and path prefix; no trailing "/"

  // The build's address, or the environment override when that is set and not empty. Fails when
  // the address is not https (plain http is accepted only for a loopback host), since the device
  // identifier and the prompts must not cross a network in the clear.
  static Result<ServiceConfig> load();
  // The same check for one address.
  static Result<ServiceConfig> from_url(std::string_view url);

  // The base address followed by `path` ("/generate", "/version").
  std::string url(std::string_view path) const;
};

// The credentials of a request: the device identifier sent as "x-zoplin-device". The key store's
// API key is never part of it.
struct GenAuth {
  std::string device;
};

// The hardware identifier when it could be read, else the `device_id` setting when that is a JSON
// string, else "unknown". The caller holds the Db lock. Cannot fail.
GenAuth resolve_auth(db::Conn& conn);
// The same with the hardware identifier already read ("fallback-…" when it could not be).
GenAuth resolve_auth(db::Conn& conn, std::string_view hardware_id);

// A POST to "/generate" with the headers "x-zoplin-device", "x-title", "content-type" and
// "x-zoplin-prompts" (the tag of the prompt set this build writes with) in that order; the caller
// sets the JSON body.
http::Request chat_request(const ServiceConfig& service, const GenAuth& auth);

// Client limits of one generation request: a stalled connection or an endless body ends as a
// "network: …" failure instead of holding the caller.
http::ClientOptions generation_client_options();

}  // namespace zoplin::generator
