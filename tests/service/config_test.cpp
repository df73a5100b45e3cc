// The configuration file, the key's sources and the command line.
#include "service/config.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "service/cli.hpp"

namespace zoplin::service {
namespace {

// Feeds TOML text, example files and command-line arguments to the service's parsers and checks
// the values or the error message that come back. The environment is a function from name to
// value, so the tests supply their own variables and never touch the real ones. The function built
// here owns its map, and a name not in it gives nullopt, which is how an unset variable looks to
// parse_config.
Env env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServiceConfig, AFullFileIsRead) {
  auto config = parse_config(R"(
listen = "0.0.0.0:9000"
state = "/var/lib/zoplin-service/state.db"
threads = 12
[tls]
cert = "/etc/zoplin/cert.pem"
key = "/etc/zoplin/key.pem"
[upstream]
url = "https://api.example.com/v1/chat/completions"
api_key_env = "EXAMPLE_KEY"
timeout_seconds = 30
concurrency = 8
[models]
"google/gemini-2.5-flash-lite" = "gpt-4o-mini"
[limits]
per_hour = 10
per_day = 50
max_tokens = 4000
per_address_per_hour = 200
launch_per_address_per_hour = 12
trusted_proxies = ["10.0.0.0/8", "::1"]
store = "redis://redis.internal:6380"
[version]
latest = "0.2.0"
url = "https://zoplin.app/download"
[updates]
dir = "/srv/updates"
)",
                             env_of({{"EXAMPLE_KEY", "k-1"}}));
  // Asserted, because the lines below read through the result; on failure the parser's own message
  // is shown.
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->listen.address, "0.0.0.0");
  EXPECT_EQ(config->listen.port, 9000);
  EXPECT_EQ(config->thread_count(), 12u);
  ASSERT_TRUE(config->tls);
  EXPECT_EQ(config->tls->key, "/etc/zoplin/key.pem");
  // The file holds only the variable's name, in api_key_env; the key itself comes from the
  // environment.
  EXPECT_EQ(config->upstream.api_key, "k-1");
  EXPECT_EQ(config->upstream.timeout, std::chrono::seconds(30));
  EXPECT_EQ(config->upstream.concurrency, 8);
  EXPECT_EQ(config->models,
            (std::map<std::string, std::string>{{"google/gemini-2.5-flash-lite", "gpt-4o-mini"}}));
  EXPECT_EQ(config->limits.per_hour, 10);
  EXPECT_EQ(config->limits.max_tokens, 4000);
  EXPECT_EQ(config->limits.per_address_per_hour, 200);
  EXPECT_EQ(config->limits.launch_per_address_per_hour, 12);
  ASSERT_EQ(config->limits.trusted_proxies.size(), 2u);
  EXPECT_TRUE(config->limits.trusted_proxies[0].contains("10.200.0.1"));
  EXPECT_TRUE(config->limits.trusted_proxies[1].contains("::1"));
  ASSERT_TRUE(config->limits.redis);
  // The store's URL is split into host and port here; a redis+unix URL fills the socket path
  // instead.
  EXPECT_EQ(config->limits.redis->host, "redis.internal");
  EXPECT_EQ(config->limits.redis->port, 6380);
  EXPECT_EQ(config->latest_version, "0.2.0");
  EXPECT_EQ(config->updates, std::filesystem::path("/srv/updates"));
}

TEST(ServiceConfig, DefaultsNeedOnlyAKeyAndTheEnvironmentWins) {
  // An empty file is valid as long as the default variable supplies the key.
  auto defaults = parse_config("", env_of({{kDefaultKeyEnv, "from-env"}}));
  ASSERT_TRUE(defaults) << defaults.error();
  EXPECT_EQ(defaults->upstream.api_key, "from-env");
  EXPECT_EQ(defaults->listen.address, "127.0.0.1");
  EXPECT_EQ(defaults->thread_count(), 20u);
  // The model table has an entry even though the file has no [models] section.
  EXPECT_EQ(defaults->models.count("google/gemini-2.5-flash-lite"), 1u);
  // One instance on its SQLite file, trusting no proxy.
  EXPECT_FALSE(defaults->limits.redis);
  EXPECT_TRUE(defaults->limits.trusted_proxies.empty());
  EXPECT_EQ(defaults->limits.per_address_per_hour, 120);
  EXPECT_EQ(defaults->limits.launch_per_address_per_hour, 30);
  auto unix_store = parse_config("[limits]\nstore = \"redis+unix:///run/redis/redis.sock\"\n",
                                 env_of({{kDefaultKeyEnv, "k"}}));
  ASSERT_TRUE(unix_store && unix_store->limits.redis) << unix_store.error();
  EXPECT_EQ(unix_store->limits.redis->socket, "/run/redis/redis.sock");
  // With an empty environment, the key in the file is used.
  auto file_key = parse_config("[upstream]\napi_key = \"from-file\"\n", env_of({}));
  ASSERT_TRUE(file_key);
  EXPECT_EQ(file_key->upstream.api_key, "from-file");
  // When both sources have a key, the environment's one is taken and the file's is ignored.
  auto both =
      parse_config("[upstream]\napi_key = \"from-file\"\n", env_of({{kDefaultKeyEnv, "from-env"}}));
  EXPECT_EQ(both->upstream.api_key, "from-env");
}

TEST(ServiceConfig, MistakesAreRefusedWithoutShowingTheKey) {
  // The error is only the start of the expected message, because some messages go on with details.
  // For the broken "[upstream" header no more than "config: " is fixed, as the rest describes the
  // syntax error. The host 127.0.0.1.evil.com is there because it merely begins like a loopback
  // address, so the whole host must be compared.
  struct Case {
    const char* toml;
    std::string error;
  } cases[] = {
      {"", "config: no upstream key: set ZOPLIN_UPSTREAM_KEY or upstream.api_key"},
      {"[upstream]\napi_key_env = \"MY_KEY\"\n",
       "config: no upstream key: set MY_KEY or upstream.api_key"},
      {"[upstream]\napi_key = \"secret-k\"\nurl = \"http://example.com/v1\"\n",
       "config: upstream.url must be https (plain http only to a loopback host)"},
      {"[upstream]\napi_key = \"secret-k\"\nurl = \"http://127.0.0.1.evil.com/v1\"\n",
       "config: upstream.url must be https (plain http only to a loopback host)"},
      {"[limits]\nper_hours = 3\n[upstream]\napi_key = \"secret-k\"\n",
       R"(config: unknown key "per_hours" in [limits])"},
      {"[limits]\nper_hour = 0\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.per_hour must be a positive number"},
      {"[limits]\nper_hour = \"ten\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.per_hour has the wrong type"},
      {"listen = \"nowhere\"\n[upstream]\napi_key = \"secret-k\"\n",
       R"(bad listen address "nowhere": expected ADDR:PORT)"},
      {"[tls]\ncert = \"c.pem\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: [tls] needs both cert and key"},
      {"[models]\n\"m\" = \"\"\n[upstream]\napi_key = \"secret-k\"\n",
       R"(config: models."m" must name the upstream's model)"},
      {"[upstream\n", "config: "},
      {"[limits]\ntrusted_proxies = [\"10.0.0.0/40\"]\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.trusted_proxies: bad prefix"},
      {"[limits]\ntrusted_proxies = \"10.0.0.1\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.trusted_proxies must be a list of addresses"},
      {"[limits]\nstore = \"memcached://x:1\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.store: \"memcached://x:1\" is neither"},
      {"[limits]\nstore = \"redis://\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.store: \"redis://\" names no host"},
      {"[limits]\nstore = \"redis+unix://relative.sock\"\n[upstream]\napi_key = \"secret-k\"\n",
       "config: limits.store: \"redis+unix://relative.sock\" names no absolute socket path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    // No variable is set, so the first two cases really lack a key. Most others put one in the
    // file, which leaves the mistake under test as the only reason to refuse.
    auto config = parse_config(c.toml, env_of({}));
    ASSERT_FALSE(config);
    // Cuts the message to the expected length, so a longer one passes and a shorter or different
    // one fails.
    EXPECT_EQ(config.error().substr(0, c.error.size()), c.error);
    // Several mistakes sit in files that also hold the key, so the message must not quote the
    // file's text at large.
    EXPECT_EQ(config.error().find("secret-k"), std::string::npos);
  }
}

// The example files an operator starts from are read as they are.
TEST(ServiceConfig, TheDeployExamplesAreValid) {
  // The directory comes from a macro, so the build must define it for this test to compile.
  const std::filesystem::path deploy = ZOPLIN_DEPLOY_DIR;
  for (const char* name : {"zoplin-service.toml", "local.toml", "several/instance-a.toml",
                           "several/instance-b.toml"}) {
    SCOPED_TRACE(name);
    // The key is supplied through the environment, so the example files need not contain one.
    auto config = load_config(deploy / name, env_of({{kDefaultKeyEnv, "k"}}));
    EXPECT_TRUE(config) << config.error();
  }
  auto a = load_config(deploy / "several/instance-a.toml", env_of({{kDefaultKeyEnv, "k"}}));
  auto b = load_config(deploy / "several/instance-b.toml", env_of({{kDefaultKeyEnv, "k"}}));
  // Both files must name a Redis store, since the next line reads through the two optional values.
  ASSERT_TRUE(a && b && a->limits.redis && b->limits.redis);
  // The two instances are meant to run side by side: the same store port lets them share their
  // counts, and different listen ports let them run on one host.
  EXPECT_EQ(a->limits.redis->port, b->limits.redis->port);
  EXPECT_NE(a->listen.port, b->listen.port);
}

TEST(ServiceConfig, ListenAddressesAndTheCommandLine) {
  // The brackets set the address apart from the port, as an IPv6 address has colons of its own;
  // they are not part of the result.
  auto v6 = parse_listen("[::1]:8787");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->address, "::1");
  EXPECT_EQ(v6->port, 8787);
  // 65535 is the highest port, so this is one too many. The two lines below leave out the port and
  // the address.
  EXPECT_FALSE(parse_listen("127.0.0.1:65536"));
  EXPECT_FALSE(parse_listen("127.0.0.1:"));
  EXPECT_FALSE(parse_listen(":80"));

  // The arguments start at the first option, without the program's name.
  const char* args[] = {"--config", "/etc/z.toml", "--listen", "127.0.0.1:0"};
  auto options = parse_options(args);
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->config, std::filesystem::path("/etc/z.toml"));
  // Port 0 is accepted; when binding, it asks the system for any free port.
  EXPECT_EQ(options->listen->port, 0);
  const char* unknown[] = {"--port", "1"};
  // The unknown name is reported, not the value that follows it.
  EXPECT_EQ(parse_options(unknown).error(), R"(unknown option "--port")");
  const char* dangling[] = {"--config"};
  // An option at the end of the line has no value to take and must give an error instead of
  // reading past the arguments.
  EXPECT_EQ(parse_options(dangling).error(), "--config needs a value");
}

}  // namespace
}  // namespace zoplin::service
