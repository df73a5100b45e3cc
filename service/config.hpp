// The service's configuration: a TOML file, the upstream key from the environment, and the
// command line's --listen. Every value has a default except the upstream key.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/client_address.hpp"
#include "service/devices.hpp"
#include "util/result.hpp"

namespace zoplin::service {

inline constexpr const char* kDefaultKeyEnv = "ZOPLIN_UPSTREAM_KEY";

struct Listen {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8787;
};
// "ADDR:PORT", the address an IPv4 dotted quad or a bracketed IPv6 address ("[::1]:8787").
Result<Listen> parse_listen(std::string_view text);

struct TlsFiles {
  std::filesystem::path cert;  // PEM certificate chain
  std::filesystem::path key;   // PEM private key
};

struct UpstreamConfig {
  // The full chat-completions address of an OpenAI-compatible provider: https, or plain http to a
  // loopback host only.
  std::string url = "https://openrouter.ai/api/v1/chat/completions";
  std::string api_key;  // never logged, answered or written anywhere
  std::chrono::milliseconds timeout{60'000};
  std::chrono::milliseconds connect_timeout{10'000};
  std::size_t max_answer_bytes = 2 * 1024 * 1024;
  int concurrency = 16;  // requests to the upstream at once; more are answered 503
};

// Where several instances keep their shared counters: "redis://host:port" or
// "redis+unix:///path/to/socket".
struct RedisAddress {
  std::string host;  // empty for a unix socket
  std::uint16_t port = 6379;
  std::string socket;
};
Result<RedisAddress> parse_store(std::string_view text);

struct LimitConfig {
  int per_hour = 60;  // generation requests per device
  int per_day = 400;
  int per_address_per_hour = 120;  // generation requests per client address
  int launch_per_address_per_hour = 30;
  int max_tokens = 8000;  // larger requests are cut down to this
  // Proxies whose "X-Forwarded-For" names the client; nobody else's is read.
  std::vector<AddressRange> trusted_proxies;
  std::optional<RedisAddress> redis;  // none: the SQLite file at Config::state

  Quota quota() const {
    return {per_hour, per_day, per_address_per_hour, launch_per_address_per_hour};
  }
};

struct Config {
  Listen listen;
  std::optional<TlsFiles> tls;
  UpstreamConfig upstream;
  // The models a device may name, each mapped to the upstream's name for it.
  std::map<std::string, std::string> models = {
      {"google/gemini-2.5-flash-lite", "google/gemini-2.5-flash-lite"},
      {"perplexity/sonar-pro", "perplexity/sonar-pro"}};
  LimitConfig limits;
  std::filesystem::path state = "zoplin-service.db";  // the SQLite file of device state
  std::optional<std::filesystem::path> updates;       // manifest and archives, when served
  std::string latest_version;                         // GET /version; empty: not published
  std::string download_url;
  unsigned threads = 0;  // 0: the upstream concurrency plus a few for the quick routes

  unsigned thread_count() const;
};

// Reads an environment variable; tests pass their own.
using Env = std::function<std::optional<std::string>(const std::string& name)>;
Env process_env();

// The configuration from TOML text. Unknown keys are refused, so a misspelt limit cannot pass
// unnoticed. The key comes from the variable named by upstream.api_key_env (ZOPLIN_UPSTREAM_KEY by
// default), else from upstream.api_key; without one the configuration is refused.
Result<Config> parse_config(std::string_view toml_text, const Env& env);
// The same from a file; no file means the defaults and the environment.
Result<Config> load_config(const std::optional<std::filesystem::path>& file, const Env& env);

}  // namespace zoplin::service
