// The product's web service: address checks, device credentials and the generation request.
#include "generator/service.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "context/build_config.hpp"
#include "db/device_id.hpp"
#include "generator/prompt_sets.hpp"
#include "settings/store.hpp"
#include "util/json.hpp"
#include "util/system.hpp"

namespace zoplin::generator {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The host of an authority ("host", "host:port", "[v6]:port"), lower-cased.
std::string host_of(std::string_view authority) {
  std::string_view host = authority;
  // The colons inside a bracketed IPv6 host are not port separators, so this case comes first and
  // cuts after "]". The brackets stay, because loopback_host() compares with "[::1]".
  if (!host.empty() && host.front() == '[') {
    host =
        host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// 127.0.0.0/8 written as a dotted quad: "127.0.0.1.example.com" is somebody else's host.
bool loopback_v4(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  // Three dots alone would also admit an empty group: "127.0..1" fails on "..", "127.0.0." on its
  // last dot.
  return dots == 3 && !host.ends_with('.') && host.find("..") == std::string_view::npos;
}

// Expects the lower-cased result of host_of(), so "LOCALHOST:8080" counts as loopback too.
bool loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || loopback_v4(host);
}

}  // namespace

Result<ServiceConfig> ServiceConfig::from_url(std::string_view url) {
  auto refuse = [&](std::string_view why) {
    return Err{fmt::format("service: bad address {:?}: {}", std::string(url), why)};
  };
  // Unsigned, because a byte such as 0xC3 would be negative in a signed char and count as a
  // control character.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return refuse("blank or control character");
  bool https = starts_with_ci(url, "https://");
  bool http = !https && starts_with_ci(url, "http://");
  if (!https && !http) return refuse("only https is allowed");
  std::string_view rest = url.substr(https ? 8 : 7);
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return refuse("no host");
  // Credentials in the address would be sent to whoever the host is; a query or fragment would
  // break the paths appended to it.
  if (authority.find('@') != std::string_view::npos) return refuse("credentials in the address");
  if (url.find_first_of("?#") != std::string_view::npos) return refuse("query or fragment");
  if (http && !loopback_host(host_of(authority)))
    return refuse("plain http is allowed only for a loopback host");
  std::string base(url);
  while (base.ends_with('/')) base.pop_back();
  return ServiceConfig{std::move(base)};
}

Result<ServiceConfig> ServiceConfig::load() {
  // An override that from_url() refuses is returned as the error; the built-in address does not
  // step in for it.
  if (auto over = util::env_var(kServiceUrlEnv); over && !over->empty()) return from_url(*over);
  return from_url(build::kServiceUrl);
}

std::string ServiceConfig::url(std::string_view path) const { return base_url + std::string(path); }

GenAuth resolve_auth(db::Conn& conn) { return resolve_auth(conn, db::hardware_uuid()); }

GenAuth resolve_auth(db::Conn& conn, std::string_view hardware) {
  auto all = settings::get_all(conn);
  // A "fallback-" identifier ranks below the stored `device_id` and is never sent itself: without
  // a usable setting the device is "unknown".
  if (!hardware.empty() && !hardware.starts_with("fallback-"))
    return GenAuth{std::string(hardware)};
  if (auto it = all.find("device_id"); it != all.end()) {
    if (auto text = util::jsonx::as_string(it->second)) return GenAuth{*text};
  }
  return GenAuth{"unknown"};
}

// The prompts header carries the tag of prompts::current(), which is also the default set of
// prompts::build(). A body built from another set would no longer match its header.
http::Request chat_request(const ServiceConfig& service, const GenAuth& auth) {
  http::Request request;
  request.method = "POST";
  request.url = service.url("/generate");
  request.headers = {{"x-zoplin-device", auth.device},
                     {"x-title", "Zoplin"},
                     {"content-type", "application/json"},
                     {prompts::kPromptsHeader, std::string(prompts::current().tag)}};
  return request;
}

http::ClientOptions generation_client_options() {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = std::chrono::seconds(120);
  options.max_body_bytes = std::size_t{8} * 1024 * 1024;
  return options;
}

}  // namespace zoplin::generator
