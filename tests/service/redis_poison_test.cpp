// A Redis that answers with errors or not at all: a key of the wrong type, a bucket holding no
// number, the script forgotten (before a request and between two), writes refused for memory, a
// server that hangs. The request that
// meets the fault fails; every other request, before and after, gets its own verdict.
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "http/client.hpp"
#include "service/redis_devices.hpp"
#include "service/service_fixture.hpp"
#include "service/service_process.hpp"
#include "support/redis_server.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// 3 generation requests an hour per device; the addresses are not the limit here.
const service::Quota kQuota{3, 50, 1000, 1000};
constexpr const char* kPoisonAddress = "198.51.100.1";
constexpr const char* kPoisonedAddress = "198.51.100.66";

util::SysTime now() {
  return std::chrono::time_point_cast<util::SysTime::duration>(std::chrono::system_clock::now());
}

std::string verdict(const Result<service::Admission>& a) {
  if (!a) return "error";
  if (a->allowed) return "allowed";
  return fmt::format("refused {} {}s", a->by_address ? "address" : "device",
                     a->retry_after.count());
}

enum class Touch { generate, launch_admission, launch_notice };

struct Poison {
  const char* name;
  std::vector<std::string> poison;  // redis-cli commands
  Touch touch;
  bool touch_fails;
  std::vector<std::string> heal;
};

// The request that meets the poison: the device "poisoned" from kPoisonedAddress.
std::string touch(service::DeviceCounters& d, Touch t, util::SysTime at) {
  switch (t) {
    case Touch::generate:
      return verdict(d.admit("poisoned", kPoisonedAddress, at));
    case Touch::launch_admission:
      return verdict(d.admit_launch(kPoisonedAddress, at));
    case Touch::launch_notice:
      return d.note_launch("poisoned", "0.1.12", at) ? "allowed" : "error";
  }
  return "";
}

TEST(RedisFaults, APoisonedKeyFailsOnlyTheRequestThatTouchesIt) {
  ZOPLIN_REQUIRE_REDIS();
  RedisServer redis;
  auto address = service::parse_store(redis.store());
  ASSERT_TRUE(address) << address.error();
  auto opened = service::RedisDevices::open(*address, kQuota);
  ASSERT_TRUE(opened) << opened.error();
  service::DeviceCounters& d = **opened;
  // One moment for the whole table: the refusals' waits read exactly, and today's launch key is
  // the one the notices write.
  const util::SysTime at = now();
  const std::string launch_key = fmt::format("zoplin:launch:{}", at.time_since_epoch() / 24h);
  const std::vector<std::string> oom{"CONFIG SET maxmemory-policy noeviction",
                                     "CONFIG SET maxmemory 1"};
  const std::vector<std::string> no_oom{"CONFIG SET maxmemory 0"};
  const std::vector<Poison> table{
      {"device hour bucket is a string", {"SET zoplin:d:poisoned:h x"}, Touch::generate, true, {}},
      {"device day bucket is a list", {"RPUSH zoplin:d:poisoned:d x"}, Touch::generate, true, {}},
      {"address bucket is a set",
       {fmt::format("SADD zoplin:a:generate:{} x", kPoisonedAddress)},
       Touch::generate,
       true,
       {}},
      {"bucket holds no number", {"HSET zoplin:d:poisoned:h t x u y"}, Touch::generate, true, {}},
      {"launch bucket is a sorted set",
       {fmt::format("ZADD zoplin:a:launch:{} 1 x", kPoisonedAddress)},
       Touch::launch_admission,
       true,
       {}},
      {"day's launch notices are a string",
       {"SET " + launch_key + " x"},
       Touch::launch_notice,
       true,
       {}},
      {"day's launch notices are a stream",
       {"XADD " + launch_key + " '*' f v"},
       Touch::launch_notice,
       true,
       {}},
      {"script flushed", {"SCRIPT FLUSH"}, Touch::generate, false, {}},
      {"bucket writes refused for memory", oom, Touch::generate, true, no_oom},
      {"launch bucket writes refused for memory", oom, Touch::launch_admission, true, no_oom},
      {"launch notice refused for memory", oom, Touch::launch_notice, true, no_oom},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    redis.cli("FLUSHALL");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(verdict(d.admit("over", kPoisonAddress, at)), "allowed");
    for (const auto& c : row.poison) redis.cli(c);
    EXPECT_EQ(touch(d, row.touch, at), row.touch_fails ? "error" : "allowed");
    // The fault met twice in a row fails twice, the same way.
    if (row.heal.empty()) {
      EXPECT_EQ(touch(d, row.touch, at), row.touch_fails ? "error" : "allowed");
    }
    for (const auto& c : row.heal) redis.cli(c);
    std::vector<std::string> got, want;
    for (int i = 0; i < 6; ++i) {
      // The script forgotten halfway: sent whole once, then called by its digest again.
      if (i == 3) redis.cli("SCRIPT FLUSH");
      got.push_back(verdict(d.admit("over", kPoisonAddress, at)));
      want.push_back("refused device 1200s");
      got.push_back(verdict(d.admit(fmt::format("fresh-{}", i), kPoisonAddress, at)));
      want.push_back("allowed");
      got.push_back(verdict(d.admit_launch(kPoisonAddress, at)));
      want.push_back("allowed");
      got.push_back(d.note_launch(fmt::format("fresh-{}", i), "0.1.12", at) ? "noted" : "error");
      want.push_back(row.touch == Touch::launch_notice && row.heal.empty() ? "error" : "noted");
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(d.probe());
  }
}

std::string instance_toml(const FakeService& upstream, const RedisServer& redis) {
  return fmt::format("[upstream]\nurl = \"{}/generate\"\n[limits]\nper_hour = 3\nstore = \"{}\"\n",
                     upstream.base_url(), redis.store());
}

int send(const ServiceProcess& service, const std::string& method, const std::string& path,
         const http::Headers& headers, const std::string& body = "") {
  auto client = http::Client::create();
  if (!client) throw std::runtime_error(client.error());
  auto r = client->send({method, service.url(path), headers, body});
  if (!r) throw std::runtime_error(r.error());
  return r->status;
}

int generate(const ServiceProcess& service, const std::string& device) {
  return send(service, "POST", "/generate",
              {{"x-zoplin-device", device}, {"content-type", "application/json"}},
              util::jsonx::dump(generator::request_body("google/gemini-2.5-flash-lite",
                                                        db::CardKind::vocab, {}, 5, {})));
}

int launch(const ServiceProcess& service, const std::string& device) {
  return send(service, "POST", "/launch",
              {{"x-zoplin-device", device}, {"x-zoplin-version", "0.1.12"}});
}

int health(const ServiceProcess& service) { return send(service, "GET", "/healthz", {}); }

TEST(RedisFaults, AHungRedisAnswers503WithinTheCommandLimitAndTheServiceRecovers) {
  ZOPLIN_REQUIRE_REDIS();
  RedisServer redis;
  FakeService upstream;
  ServiceProcess service(instance_toml(upstream, redis), kUpstreamKey);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(generate(service, "over"), 200);
  ASSERT_EQ(launch(service, "d"), 204);
  redis.pause();
  const auto stopped_at = std::chrono::steady_clock::now();
  // Requests at once and one after another while it hangs: each is refused once its command
  // limit (1 s, after a connect of at most 0.5 s) runs out, not when Redis comes back.
  int round = 0;
  while (std::chrono::steady_clock::now() - stopped_at < 5s) {
    SCOPED_TRACE(round);
    const auto started = std::chrono::steady_clock::now();
    auto first = std::async(std::launch::async, [&] { return generate(service, "over"); });
    auto second = std::async(std::launch::async,
                             [&] { return generate(service, fmt::format("fresh-{}", round)); });
    auto third = std::async(std::launch::async, [&] { return launch(service, "d"); });
    EXPECT_EQ(health(service), 503);
    EXPECT_EQ(first.get(), 503);
    EXPECT_EQ(second.get(), 503);
    EXPECT_EQ(third.get(), 503);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ++round;
  }
  redis.resume();
  // Back: every request gets its own verdict again.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(health(service), 200);
    EXPECT_EQ(generate(service, "over"), 429);
    EXPECT_EQ(generate(service, fmt::format("after-{}", i)), 200);
    EXPECT_EQ(launch(service, fmt::format("after-{}", i)), 204);
  }
  EXPECT_EQ(upstream.requests().size(), 6u);
  EXPECT_THAT(service.output(), ::testing::HasSubstr("device counters unavailable: redis: "));
}

}  // namespace
}  // namespace zoplin::test
