// The counters over a real redis-server on a private socket: the same bucket rules as the SQLite
// store, keys that expire, two service instances sharing one device's limit, and an outage that
// refuses the limited routes (never lets them through unlimited) until Redis is back.
#include <signal.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "http/client.hpp"
#include "service/redis_devices.hpp"
#include "service/service_fixture.hpp"
#include "service/service_process.hpp"
#include "service/sqlite_devices.hpp"
#include "support/redis_server.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

const util::SysTime kRedisStart{std::chrono::hours(24 * 20000)};

// The rules every store keeps, whatever holds the counters.
void keeps_the_bucket_rules(service::DeviceCounters& d) {
  auto admit = [&](const char* device, const char* address, util::SysTime at) {
    auto a = d.admit(device, address, at);
    if (!a) throw std::runtime_error(a.error());
    return *a;
  };
  // 3 an hour per device, 4 an hour per address.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(admit("a", "198.51.100.1", kRedisStart).allowed) << i;
  auto device_empty = admit("a", "198.51.100.1", kRedisStart);
  EXPECT_FALSE(device_empty.allowed);
  EXPECT_FALSE(device_empty.by_address);
  EXPECT_EQ(device_empty.retry_after, 1200s);
  EXPECT_TRUE(admit("b", "198.51.100.1", kRedisStart).allowed);
  auto address_empty = admit("c", "198.51.100.1", kRedisStart);
  EXPECT_FALSE(address_empty.allowed);
  EXPECT_TRUE(address_empty.by_address);
  EXPECT_EQ(address_empty.retry_after, 900s);
  // A refusal took nothing: "c" still has its whole hour from another address.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(admit("c", "198.51.100.2", kRedisStart).allowed) << i;
  // Refilled with time, and never by a clock stepped back.
  EXPECT_TRUE(admit("a", "198.51.100.3", kRedisStart + 1200s).allowed);
  EXPECT_FALSE(admit("a", "198.51.100.3", kRedisStart + 1201s).allowed);
  EXPECT_FALSE(admit("a", "198.51.100.3", kRedisStart - 1h).allowed);
  // The day's bucket: 5 a day.
  EXPECT_TRUE(admit("a", "198.51.100.4", kRedisStart + 3h).allowed);
  auto day_empty = admit("a", "198.51.100.4", kRedisStart + 3h);
  EXPECT_FALSE(day_empty.allowed);
  EXPECT_GT(day_empty.retry_after, 3600s);
  // Launch notices: 2 an hour per address.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(d.admit_launch("203.0.113.1", kRedisStart)->allowed);
  auto launches = d.admit_launch("203.0.113.1", kRedisStart);
  ASSERT_TRUE(launches);
  EXPECT_FALSE(launches->allowed);
  EXPECT_EQ(launches->retry_after, 1800s);
  EXPECT_TRUE(d.note_launch("a", "0.1.12", kRedisStart));
  EXPECT_TRUE(d.probe());
}

const service::Quota kQuota{3, 5, 4, 2};

TEST(DeviceCounters, SqliteKeepsTheBucketRules) {
  auto store = service::SqliteDevices::open_memory(kQuota);
  ASSERT_TRUE(store) << store.error();
  keeps_the_bucket_rules(**store);
}

TEST(DeviceCounters, RedisKeepsTheBucketRulesAndEveryKeyExpires) {
  ZOPLIN_REQUIRE_REDIS();
  RedisServer redis;
  auto address = service::parse_store(redis.store());
  ASSERT_TRUE(address) << address.error();
  auto store = service::RedisDevices::open(*address, kQuota);
  ASSERT_TRUE(store) << store.error();
  keeps_the_bucket_rules(**store);
  // A day's launch notices: one hash of device → version, kept 30 days past its day.
  const auto now =
      std::chrono::time_point_cast<util::SysTime::duration>(std::chrono::system_clock::now());
  for (const char* version : {"0.1.12", "0.1.13"})
    ASSERT_TRUE((*store)->note_launch("a", version, now));
  const std::string day_key =
      fmt::format("zoplin:launch:{}", now.time_since_epoch() / std::chrono::hours(24));
  EXPECT_EQ(redis.cli("HGETALL " + day_key), "a\n0.1.13\n");
  std::istringstream keys(redis.cli("--scan"));
  int count = 0;
  for (std::string key; std::getline(keys, key); ++count) {
    SCOPED_TRACE(key);
    const long long ttl = std::stoll(redis.cli("PTTL " + key));
    EXPECT_GT(ttl, 0);
    // A bucket lives until it is full again (a day at most).
    EXPECT_LE(ttl, (key == day_key ? 24h * 31 : 24h + 1s) / 1ms);
    if (key == day_key) {
      EXPECT_GE(ttl, (24h * 30) / 1ms);
    }
  }
  // 3 devices × 2 buckets, 4 addresses, the launch bucket and today's notices; the notice of the
  // test's day, years ago, expired at once.
  EXPECT_EQ(count, 12);
}

TEST(DeviceCounters, AnUnreachableRedisIsAnErrorAtStart) {
  auto address = service::parse_store("redis+unix:///nonexistent/redis.sock");
  ASSERT_TRUE(address);
  auto store = service::RedisDevices::open(*address, kQuota);
  ASSERT_FALSE(store);
  EXPECT_THAT(store.error(), ::testing::StartsWith("redis: "));
}

std::string instance_toml(const FakeService& upstream, const RedisServer& redis) {
  return fmt::format("[upstream]\nurl = \"{}/generate\"\n[limits]\nper_hour = 3\nstore = \"{}\"\n",
                     upstream.base_url(), redis.store());
}

int post(const std::string& url, const http::Headers& headers, const std::string& body = "") {
  auto client = http::Client::create();
  if (!client) throw std::runtime_error(client.error());
  auto r = client->send({"POST", url, headers, body});
  if (!r) throw std::runtime_error(r.error());
  return r->status;
}

int generate(const ServiceProcess& instance, const std::string& device) {
  return post(instance.url("/generate"),
              {{"x-zoplin-device", device}, {"content-type", "application/json"}},
              util::jsonx::dump(generator::request_body("google/gemini-2.5-flash-lite",
                                                        db::CardKind::vocab, {}, 5, {})));
}

TEST(RedisInstances, TwoInstancesShareOneDevicesLimit) {
  ZOPLIN_REQUIRE_REDIS();
  RedisServer redis;
  FakeService upstream;
  ServiceProcess first(instance_toml(upstream, redis), kUpstreamKey);
  ServiceProcess second(instance_toml(upstream, redis), kUpstreamKey);
  // The load balancer sends the device's requests to either instance.
  EXPECT_EQ(generate(first, "roaming"), 200);
  EXPECT_EQ(generate(second, "roaming"), 200);
  EXPECT_EQ(generate(first, "roaming"), 200);
  EXPECT_EQ(generate(second, "roaming"), 429);
  EXPECT_EQ(generate(first, "roaming"), 429);
  EXPECT_EQ(generate(second, "another"), 200);
  EXPECT_EQ(upstream.requests().size(), 4u);
}

TEST(RedisInstances, WhileRedisIsAwayTheLimitedRoutesAnswer503AndRecoverAfter) {
  ZOPLIN_REQUIRE_REDIS();
  RedisServer redis;
  FakeService upstream;
  ServiceProcess service(instance_toml(upstream, redis), kUpstreamKey);
  const http::Headers launch{{"x-zoplin-device", "d"}, {"x-zoplin-version", "0.1.12"}};
  EXPECT_EQ(generate(service, "d"), 200);
  EXPECT_EQ(post(service.url("/launch"), launch), 204);
  redis.stop();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(generate(service, "d"), 503);
    EXPECT_EQ(post(service.url("/launch"), launch), 503);
    auto client = http::Client::create();
    ASSERT_TRUE(client);
    auto health = client->send({"GET", service.url("/healthz"), {}, ""});
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
  }
  EXPECT_EQ(upstream.requests().size(), 1u);
  // Back with an empty memory: the script is sent again and the limits start afresh.
  redis.start();
  EXPECT_EQ(generate(service, "d"), 200);
  EXPECT_EQ(post(service.url("/launch"), launch), 204);
  EXPECT_EQ(upstream.requests().size(), 2u);
  EXPECT_THAT(service.output(), ::testing::HasSubstr("device counters unavailable: redis: "));
}

}  // namespace
}  // namespace zoplin::test
