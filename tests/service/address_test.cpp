// Limits per client address: which address a request counts against (the peer, or the first
// untrusted hop of X-Forwarded-For behind a trusted proxy), invented devices from one address,
// and a flood of launch notices refused with the launch table kept bounded.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "generator/batch.hpp"
#include "service/client_address.hpp"
#include "service/service_fixture.hpp"
#include "service/sqlite_devices.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// Checks how a request is tied to a client address and how the limits per address act on it. The
// first test calls client_address directly with a peer and headers; the others send requests
// through a ServiceFixture, whose small limits and settable clock make refusals exact. The helpers
// build a valid generation request, read the message of an error reply and parse address ranges.
// The last test also writes launches straight to a SqliteDevices file and reads its table back.
std::string body() {
  return util::jsonx::dump(generator::request_body(
      "google/gemini-2.5-flash-lite", db::CardKind::vocab, generator::GenParams{}, 5, {}));
}

// A body that does not parse becomes a null value, and anything that is not an object gives an
// empty message, so the comparison fails instead of the parse.
std::string message_of(const http::Response& r) {
  auto value = util::jsonx::parse(r.body).value_or(json());
  return value.is_object() ? value["error"].value("message", "") : "";
}

std::vector<service::AddressRange> ranges(std::initializer_list<const char*> texts) {
  std::vector<service::AddressRange> out;
  for (const char* t : texts) {
    auto r = service::AddressRange::parse(t);
    // Throws so that a mistyped range fails the test instead of silently leaving a proxy
    // untrusted.
    if (!r) throw std::runtime_error(r.error());
    out.push_back(*r);
  }
  return out;
}

TEST(ClientAddress, ForwardedHopsCountOnlyBehindTrustedProxies) {
  service::AddressRules proxies{ranges({"10.0.0.0/8", "2001:db8:ffff::1"}), {}};
  struct Case {
    std::string name;
    std::string peer;
    http::Headers headers;
    std::string client;
  } cases[] = {
      {"no proxy", "198.51.100.4", {}, "198.51.100.4"},
      {"an untrusted peer's header is ignored",
       "198.51.100.4",
       {{"X-Forwarded-For", "203.0.113.1"}},
       "198.51.100.4"},
      {"a trusted proxy names its client",
       "10.1.2.3",
       {{"X-Forwarded-For", "203.0.113.1"}},
       "203.0.113.1"},
      {"a forged hop left of the client is not believed",
       "10.1.2.3",
       {{"X-Forwarded-For", "192.0.2.66, 203.0.113.1"}},
       "203.0.113.1"},
      {"proxies in a chain are walked through",
       "10.1.2.3",
       {{"X-Forwarded-For", "192.0.2.66, 203.0.113.1, 10.9.9.9"}},
       "203.0.113.1"},
      {"two headers read as one list",
       "10.1.2.3",
       {{"X-Forwarded-For", "192.0.2.66"}, {"x-forwarded-for", "203.0.113.1,10.9.9.9"}},
       "203.0.113.1"},
      {"a hop that is no address stops at the proxy that passed it",
       "10.1.2.3",
       {{"X-Forwarded-For", "203.0.113.1, not-an-address, 10.9.9.9"}},
       "10.9.9.9"},
      {"a trusted proxy without the header", "10.1.2.3", {}, "10.1.2.3"},
      {"an IPv4-mapped peer is the IPv4 address", "::ffff:198.51.100.4", {}, "198.51.100.4"},
      {"an IPv6 client is its /64", "2001:db8:1:2:aaaa::9", {}, "2001:db8:1:2::/64"},
      {"another address of the same /64 is the same client",
       "2001:db8:ffff::1",
       {{"X-Forwarded-For", "2001:db8:1:2:bbbb::1"}},
       "2001:db8:1:2::/64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::ServerRequest request;
    request.peer = c.peer;
    request.headers = c.headers;
    EXPECT_EQ(service::client_address(request, proxies), c.client);
  }
  // In order: a prefix above 32, an empty prefix, a host name, a prefix above 128 and text after
  // the number.
  for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "example.com", "::1/129", "10.0.0.0/8x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(service::AddressRange::parse(bad));
  }
}

TEST(ServiceAddresses, InventedDevicesFromOneAddressAreLimited) {
  auto config = service_config({});
  // The device limit of 5 is below the address limit of 6, but each device sends a single request,
  // so only the address limit can refuse.
  config.limits.per_hour = 5;
  config.limits.per_address_per_hour = 6;
  ServiceFixture s(config);
  // A forwarded header from a peer nobody trusts changes nothing.
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    auto r = s.generate(fmt::format("anything-{}", i), body(),
                        {{"X-Forwarded-For", fmt::format("203.0.113.{}", i)}});
    EXPECT_EQ(r.status, 200);
  }
  auto limited = s.generate("anything-7", body());
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(message_of(limited), "too many requests from this address");
  // Six requests an hour is one every 3600 / 6 = 600 s, which is the wait until the next is
  // allowed.
  EXPECT_EQ(http::find_header(limited.headers, "retry-after").value_or(""), "600");
  // The refused seventh request never reached the upstream.
  EXPECT_EQ(s.upstream().requests().size(), 6u);
  // Ten minutes free one request and not the whole hour's allowance.
  s.clock().set(s.clock().now() + 10min);
  EXPECT_EQ(s.generate("anything-8", body()).status, 200);
}

TEST(ServiceAddresses, BehindATrustedProxyEachForwardedClientHasItsOwnLimit) {
  auto config = service_config({});
  config.limits.per_address_per_hour = 1;
  config.limits.trusted_proxies = ranges({"127.0.0.1"});
  ServiceFixture s(config);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.generate(fmt::format("d-{}", i), body(),
                         {{"X-Forwarded-For", fmt::format("203.0.113.{}", i)}})
                  .status,
              200);
  }
  // A client that writes its own header in front of the proxy's hop is still itself.
  auto forged = s.generate("d-4", body(), {{"X-Forwarded-For", "192.0.2.200, 203.0.113.1"}});
  EXPECT_EQ(forged.status, 429);
  EXPECT_EQ(message_of(forged), "too many requests from this address");
  // Without the header the proxy itself is the client.
  EXPECT_EQ(s.generate("d-5", body()).status, 200);
  // The request just before used up the proxy's own allowance of one.
  EXPECT_EQ(s.generate("d-6", body()).status, 429);
}

TEST(ServiceAddresses, ALaunchFloodIsRefusedAndTheLaunchTableStaysBounded) {
  TempDir dir;
  auto config = service_config({});
  config.limits.launch_per_address_per_hour = 30;
  ServiceFixture s(config);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(
        s.launch({{"x-zoplin-device", fmt::format("flood-{}", i)}, {"x-zoplin-version", "0.1.12"}})
            .status,
        204)
        << i;
  auto refused = s.launch({{"x-zoplin-device", "flood-31"}, {"x-zoplin-version", "0.1.12"}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(message_of(refused), "too many requests from this address");
  // 3600 / 30 = 120 s until the next launch notice is accepted.
  EXPECT_EQ(http::find_header(refused.headers, "retry-after").value_or(""), "120");

  // The store keeps one record per device and day, and none older than 30 days.
  const auto path = dir.path() / "state.db";
  // A time exactly at the start of day 20000 since the epoch, so the minutes added below stay
  // within one day and the query can subtract that number.
  const util::SysTime day0{std::chrono::hours(24 * 20000)};
  {
    // The inner block closes the store before the file is opened again for reading.
    auto store = service::SqliteDevices::open(path, {});
    ASSERT_TRUE(store) << store.error();
    // Fifty launches over 49 minutes fall on one day and must leave one record, not fifty.
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE((*store)->note_launch("same-device", "0.1.12", day0 + std::chrono::minutes(i)));
    ASSERT_TRUE((*store)->note_launch("same-device", "0.1.13", day0 + 24h));
    // This launch on day 31 drives out what is older than 30 days: day 0 goes, while day 1,
    // exactly 30 days back, stays.
    ASSERT_TRUE((*store)->note_launch("other", "0.1.13", day0 + 24h * 31 + 1h));
  }
  auto conn = db::Conn::open(path);
  ASSERT_TRUE(conn);
  // Joins all records into one text, so a single comparison shows both what was kept and that
  // nothing else is there.
  auto rows = conn->query(
      "SELECT group_concat(device || ' ' || (day - ?1) || ' ' || version) "
      "FROM launch_days",
      std::int64_t{20000});
  ASSERT_TRUE(rows && *rows->step());
  EXPECT_EQ(rows->text(0), "same-device 1 0.1.13,other 31 0.1.13");
}

}  // namespace
}  // namespace zoplin::test
