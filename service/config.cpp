// Reading the service's TOML configuration with toml++.
#include "service/config.hpp"

#include <set>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "util/files.hpp"
#include "util/system.hpp"

namespace zoplin::service {
namespace {

// Turns TOML text and the environment into a Config, or into one message naming the first problem.
// load_config reads the file and hands its text to parse_config, which parses it and lets
// read_sections fill a default Config section by section. The helpers only_keys, get and positive
// carry the checks for unknown keys, types and ranges, and errors travel up through TRY and
// TRY_ASSIGN. A Config is returned only when every section passed, so callers don't see a
// half-filled one. parse_listen also works alone on text, and the command line uses it that way.
constexpr std::size_t kMaxConfigBytes = 256 * 1024;

bool loopback_http(std::string_view url) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (url.starts_with(host)) {
      auto rest = url.substr(host.size());
      if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
    }
  }
  return false;
}

Result<void> only_keys(const toml::table& table, std::string_view name,
                       std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : table) {
    bool known = false;
    for (auto k : keys) known = known || k == key.str();
    if (!known) return Err{fmt::format("config: unknown key {:?} in {}", key.str(), name)};
  }
  return ok();
}

// An absent key is success with an empty optional, so callers can tell it from a value of the
// wrong type, which is an error.
template <class T>
Result<std::optional<T>> get(const toml::table& table, std::string_view key,
                             std::string_view where) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::optional<T>();
  auto value = node->value<T>();
  if (!value) return Err{fmt::format("config: {}{} has the wrong type", where, key)};
  return std::optional<T>(*value);
}

// Returns fallback as given when the key is absent. The upper bound of 1,000,000,000 keeps the
// cast from 64 bits to int in range.
Result<int> positive(const toml::table& table, std::string_view key, std::string_view where,
                     int fallback) {
  TRY_ASSIGN(auto value, get<std::int64_t>(table, key, where));
  if (!value) return fallback;
  if (*value <= 0 || *value > 1'000'000'000)
    return Err{fmt::format("config: {}{} must be a positive number", where, key)};
  return static_cast<int>(*value);
}

Result<void> read_upstream(const toml::table& t, UpstreamConfig& up, const Env& env) {
  TRY(only_keys(t, "[upstream]",
                {"url", "api_key", "api_key_env", "timeout_seconds", "connect_timeout_seconds",
                 "max_answer_bytes", "concurrency"}));
  TRY_ASSIGN(auto url, get<std::string>(t, "url", "upstream."));
  if (url) up.url = *url;
  if (!up.url.starts_with("https://") && !loopback_http(up.url))
    return Err{"config: upstream.url must be https (plain http only to a loopback host)"};
  TRY_ASSIGN(auto key_env, get<std::string>(t, "api_key_env", "upstream."));
  TRY_ASSIGN(auto key, get<std::string>(t, "api_key", "upstream."));
  const std::string key_var = key_env.value_or(kDefaultKeyEnv);
  // The environment wins over the file; a variable that is set but empty counts as unset and
  // leaves the file's key in use.
  if (auto from_env = env(key_var); from_env && !from_env->empty())
    up.api_key = *from_env;
  else if (key)
    up.api_key = *key;
  if (up.api_key.empty())
    return Err{fmt::format("config: no upstream key: set {} or upstream.api_key", key_var)};
  // These fallbacks repeat the defaults of UpstreamConfig, and the ones given here take effect, so
  // a new default must be changed in both places.
  TRY_ASSIGN(int timeout, positive(t, "timeout_seconds", "upstream.", 60));
  TRY_ASSIGN(int connect, positive(t, "connect_timeout_seconds", "upstream.", 10));
  TRY_ASSIGN(int max_bytes, positive(t, "max_answer_bytes", "upstream.", 2 * 1024 * 1024));
  TRY_ASSIGN(up.concurrency, positive(t, "concurrency", "upstream.", 16));
  up.timeout = std::chrono::seconds(timeout);
  up.connect_timeout = std::chrono::seconds(connect);
  up.max_answer_bytes = static_cast<std::size_t>(max_bytes);
  return ok();
}

Result<void> read_models(const toml::table& t, Config& config) {
  // A [models] table replaces the built-in list rather than adding to it, so a default model not
  // repeated there is no longer allowed.
  config.models.clear();
  for (const auto& [name, value] : t) {
    auto upstream = value.value<std::string>();
    if (!upstream || upstream->empty())
      return Err{fmt::format("config: models.{:?} must name the upstream's model", name.str())};
    config.models[std::string(name.str())] = *upstream;
  }
  if (config.models.empty()) return Err{"config: [models] allows no model"};
  return ok();
}

Result<void> read_limits(const toml::table& t, LimitConfig& limits) {
  TRY(only_keys(t, "[limits]",
                {"per_hour", "per_day", "per_address_per_hour", "launch_per_address_per_hour",
                 "max_tokens", "trusted_proxies", "store"}));
  // The fallbacks serve only keys missing from a [limits] table; with no table at all, the
  // defaults of LimitConfig stand. The two sets of numbers must agree, or adding an empty table
  // would change the limits.
  TRY_ASSIGN(limits.per_hour, positive(t, "per_hour", "limits.", 60));
  TRY_ASSIGN(limits.per_day, positive(t, "per_day", "limits.", 400));
  TRY_ASSIGN(limits.per_address_per_hour, positive(t, "per_address_per_hour", "limits.", 120));
  TRY_ASSIGN(limits.launch_per_address_per_hour,
             positive(t, "launch_per_address_per_hour", "limits.", 30));
  TRY_ASSIGN(limits.max_tokens, positive(t, "max_tokens", "limits.", 8000));
  if (const toml::node* proxies = t.get("trusted_proxies")) {
    const auto* list = proxies->as_array();
    if (list == nullptr) return Err{"config: limits.trusted_proxies must be a list of addresses"};
    for (const auto& entry : *list) {
      auto text = entry.value<std::string>();
      if (!text) return Err{"config: limits.trusted_proxies must be a list of addresses"};
      auto range = AddressRange::parse(*text);
      if (!range) return Err{"config: limits.trusted_proxies: " + range.error()};
      limits.trusted_proxies.push_back(*range);
    }
  }
  TRY_ASSIGN(auto store, get<std::string>(t, "store", "limits."));
  if (store) {
    auto address = parse_store(*store);
    if (!address) return Err{"config: limits.store: " + address.error()};
    limits.redis = *address;
  }
  return ok();
}

Result<void> read_sections(const toml::table& root, Config& config, const Env& env) {
  TRY(only_keys(
      root, "the file",
      {"listen", "state", "threads", "tls", "upstream", "models", "limits", "version", "updates"}));
  TRY_ASSIGN(auto listen, get<std::string>(root, "listen", ""));
  if (listen) {
    TRY_ASSIGN(config.listen, parse_listen(*listen));
  }
  TRY_ASSIGN(auto state, get<std::string>(root, "state", ""));
  if (state) config.state = *state;
  // The fallback 1 is never stored: without the key, threads stays 0 and thread_count derives the
  // number.
  TRY_ASSIGN(int threads, positive(root, "threads", "", 1));
  if (root.contains("threads")) config.threads = static_cast<unsigned>(threads);
  if (const auto* tls = root["tls"].as_table()) {
    TRY(only_keys(*tls, "[tls]", {"cert", "key"}));
    TRY_ASSIGN(auto cert, get<std::string>(*tls, "cert", "tls."));
    TRY_ASSIGN(auto key, get<std::string>(*tls, "key", "tls."));
    if (!cert || !key) return Err{"config: [tls] needs both cert and key"};
    config.tls = TlsFiles{*cert, *key};
  }
  static const toml::table kEmpty;
  const auto* upstream = root["upstream"].as_table();
  TRY(read_upstream(upstream ? *upstream : kEmpty, config.upstream, env));
  if (const auto* models = root["models"].as_table()) TRY(read_models(*models, config));
  if (const auto* limits = root["limits"].as_table()) TRY(read_limits(*limits, config.limits));
  if (const auto* version = root["version"].as_table()) {
    TRY(only_keys(*version, "[version]", {"latest", "url"}));
    TRY_ASSIGN(auto latest, get<std::string>(*version, "latest", "version."));
    TRY_ASSIGN(auto url, get<std::string>(*version, "url", "version."));
    config.latest_version = latest.value_or("");
    config.download_url = url.value_or("");
  }
  if (const auto* updates = root["updates"].as_table()) {
    TRY(only_keys(*updates, "[updates]", {"dir"}));
    TRY_ASSIGN(auto dir, get<std::string>(*updates, "dir", "updates."));
    if (dir) config.updates = *dir;
  }
  // as_table gives null both for a missing section and for one that is not a table, so the steps
  // above skip either. This loop tells them apart: limits = 5 is refused here instead of silently
  // leaving the defaults.
  for (std::string_view section : {"tls", "upstream", "models", "limits", "version", "updates"})
    if (root.contains(section) && !root[section].is_table())
      return Err{fmt::format("config: {} must be a table", section)};
  return ok();
}

}  // namespace

Result<Listen> parse_listen(std::string_view text) {
  // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:8787" splits
  // into "[::1]" and "8787", and the brackets come off below.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
    return Err{fmt::format("bad listen address {:?}: expected ADDR:PORT", std::string(text))};
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']') return Err{"bad listen address: unclosed ["};
    host = host.substr(1, host.size() - 2);
  }
  unsigned port = 0;
  for (char c : text.substr(colon + 1)) {
    // The running value is tested after each digit, so a long number stops before it can overflow:
    // 80000 is refused at its fifth digit. Port 0 passes.
    if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535)
      return Err{fmt::format("bad listen port in {:?}", std::string(text))};
  }
  return Listen{std::string(host), static_cast<std::uint16_t>(port)};
}

Result<RedisAddress> parse_store(std::string_view text) {
  const std::string shown = fmt::format("{:?}", std::string(text));
  RedisAddress address;
  if (text.starts_with("redis+unix://")) {
    address.socket = std::string(text.substr(sizeof("redis+unix://") - 1));
    if (!address.socket.starts_with('/'))
      return Err{fmt::format("{} names no absolute socket path", shown)};
    return address;
  }
  if (!text.starts_with("redis://"))
    return Err{fmt::format("{} is neither redis://host:port nor redis+unix:///path", shown)};
  std::string_view rest = text.substr(sizeof("redis://") - 1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return Err{fmt::format("{} names no host", shown)};
  // Adds the default port when none is given. A bracketed host has colons without having a port,
  // so the closing bracket is tested too: "[::1]" becomes "[::1]:6379".
  auto listen = rest.find(':') == std::string_view::npos || rest.back() == ']'
                    ? parse_listen(std::string(rest) + ":6379")
                    : parse_listen(rest);
  // parse_listen accepts port 0 and the empty host of "[]:6379"; neither names a server to connect
  // to, so both are refused here.
  if (!listen || listen->address.empty() || listen->port == 0)
    return Err{fmt::format("{} is not redis://host:port", shown)};
  address.host = listen->address;
  address.port = listen->port;
  return address;
}

// With nothing configured this is 16 + 4 = 20, and it follows concurrency when that is changed.
unsigned Config::thread_count() const {
  return threads > 0 ? threads : static_cast<unsigned>(upstream.concurrency) + 4;
}

Env process_env() {
  return [](const std::string& name) { return util::env_var(name.c_str()); };
}

Result<Config> parse_config(std::string_view toml_text, const Env& env) {
  toml::table root;
  // toml++ reports syntax errors by throwing; they become an Err here so that callers have one
  // kind of failure to handle.
  try {
    root = toml::parse(toml_text);
  } catch (const toml::parse_error& e) {
    return Err{fmt::format("config: {} (line {})", e.description(), e.source().begin.line)};
  }
  Config config;
  TRY(read_sections(root, config, env));
  return config;
}

Result<Config> load_config(const std::optional<std::filesystem::path>& file, const Env& env) {
  if (!file) return parse_config("", env);
  auto text = util::files::read_all(*file, kMaxConfigBytes);
  if (!text) return Err{fmt::format("config: {}: {}", file->string(), text.error())};
  return parse_config(*text, env);
}

}  // namespace zoplin::service
