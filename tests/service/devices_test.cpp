// Devices: the token buckets in SQLite, the launch notices, and the device header with its 400s
// and 429s at the "/generate" route.
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "generator/batch.hpp"
#include "service/service_fixture.hpp"
#include "service/sqlite_devices.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

const util::SysTime kStart{std::chrono::hours(24 * 20000)};
constexpr const char* kAddress = "198.51.100.7";

TEST(SqliteDevices, BucketsRefillOverTimeAndEachDeviceHasItsOwn) {
  auto store = service::SqliteDevices::open_memory({3, 5});
  ASSERT_TRUE(store);
  auto& d = **store;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.admit("a", kAddress, kStart)->allowed) << i;
  auto refused = d.admit("a", kAddress, kStart);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->allowed);
  EXPECT_EQ(refused->retry_after, 1200s);  // one of three tokens an hour
  EXPECT_TRUE(d.admit("b", kAddress, kStart)->allowed);
  EXPECT_TRUE(d.admit("a", kAddress, kStart + 1200s)->allowed);
  EXPECT_FALSE(d.admit("a", kAddress, kStart + 1201s)->allowed);
  // Two hours later the hour bucket is full again, but the day has only 5 tokens.
  EXPECT_TRUE(d.admit("a", kAddress, kStart + 3h)->allowed);
  auto day = d.admit("a", kAddress, kStart + 3h);
  ASSERT_TRUE(day);
  EXPECT_FALSE(day->allowed);
  EXPECT_GT(day->retry_after, 3600s);
  // A clock stepped back refills nothing and drains nothing.
  EXPECT_FALSE(d.admit("a", kAddress, kStart)->allowed);
  EXPECT_TRUE(d.admit("b", kAddress, kStart - 1h)->allowed);
}

TEST(SqliteDevices, StateSurvivesAReopenAndTheFileIsPrivate) {
  TempDir dir;
  const auto path = dir.path() / "state.db";
  {
    auto store = service::SqliteDevices::open(path, {1, 10});
    ASSERT_TRUE(store) << store.error();
    EXPECT_TRUE((*store)->admit("a", kAddress, kStart)->allowed);
    ASSERT_TRUE((*store)->note_launch("a", "0.1.12", kStart));
    ASSERT_TRUE((*store)->note_launch("a", "0.1.13", kStart + 1h));
    EXPECT_TRUE((*store)->probe());
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto store = service::SqliteDevices::open(path, {1, 10});
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->admit("a", kAddress, kStart + 1s)->allowed);
  auto conn = db::Conn::open(path);
  ASSERT_TRUE(conn);
  // One record for the day, holding the day's last version.
  auto stmt = conn->query("SELECT group_concat(version) FROM launch_days WHERE device = 'a'");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->text(0), "0.1.13");
}

// An admission whose address bucket cannot be written fails whole: the device's token is not
// spent either, so its next request is admitted.
TEST(SqliteDevices, AnAdmissionThatCannotChargeTheAddressChargesTheDeviceNothing) {
  TempDir dir;
  const auto path = dir.path() / "state.db";
  auto store = service::SqliteDevices::open(path, {1, 10});
  ASSERT_TRUE(store) << store.error();
  auto other = db::Conn::open(path);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON address_buckets BEGIN SELECT RAISE(ABORT, "
      "'address bucket refused'); END;"));
  auto failed = (*store)->admit("a", kAddress, kStart);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::HasSubstr("address bucket refused"));
  ASSERT_TRUE(other->exec("DROP TRIGGER refuse;"));
  EXPECT_TRUE((*store)->admit("a", kAddress, kStart)->allowed);
  EXPECT_FALSE((*store)->admit("a", kAddress, kStart)->allowed);
}

// The admissions leave their writes in the log; the store's own thread copies them into the file
// soon after, long before SQLite's own threshold (a thousand pages) would have a request do it.
TEST(SqliteDevices, TheLogIsCopiedIntoTheFileSoonAfterTheWrites) {
  TempDir dir;
  const auto path = dir.path() / "state.db";
  auto store = service::SqliteDevices::open(path, {100, 100});
  ASSERT_TRUE(store) << store.error();
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE((*store)->admit("device-" + std::to_string(i), kAddress, kStart));
  // What the file alone holds, without its log: a copy of it opened on its own.
  auto devices_in_the_file = [&]() -> std::int64_t {
    const auto copy = dir.path() / "copy.db";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    auto conn = db::Conn::open(copy);
    auto count = conn ? db::read_int(*conn, "SELECT COUNT(*) FROM device_buckets") : std::nullopt;
    return count.value_or(-1);
  };
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (devices_in_the_file() != 10 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(devices_in_the_file(), 10);
}

std::string small_body() {
  return util::jsonx::dump(generator::request_body(
      "google/gemini-2.5-flash-lite", db::CardKind::vocab, generator::GenParams{}, 5, {}));
}

TEST(ServiceDevices, TheDeviceHeaderIsRequiredOnceAndBounded) {
  ServiceFixture s;
  struct Case {
    std::string name;
    http::Headers headers;
    std::string message;
  } cases[] = {
      {"missing", {}, "x-zoplin-device header missing"},
      {"empty", {{"x-zoplin-device", ""}}, "x-zoplin-device header missing"},
      {"too long",
       {{"x-zoplin-device", std::string(129, 'a')}},
       "x-zoplin-device longer than 128 bytes"},
      {"repeated",
       {{"x-zoplin-device", "a"}, {"X-Zoplin-Device", "b"}},
       "x-zoplin-device sent more than once"},
      {"odd characters",
       {{"x-zoplin-device", "a b"}},
       "x-zoplin-device holds a character that is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = http::Client::create();
    ASSERT_TRUE(client);
    http::Request request{"POST", s.url("/generate"), c.headers, small_body()};
    auto r = client->send(request);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, util::jsonx::dump(json{{"error", {{"message", c.message}}}}));
  }
  EXPECT_TRUE(s.upstream().requests().empty());
  // 128 bytes of the allowed characters pass.
  EXPECT_EQ(s.generate(std::string(120, 'a') + "-_.:0123", small_body()).status, 200);
}

TEST(ServiceDevices, ADeviceOverItsHourIsAnswered429UntilItsBucketRefills) {
  auto config = service_config({});
  config.limits.per_hour = 2;
  ServiceFixture s(config);
  EXPECT_EQ(s.generate("a", small_body()).status, 200);
  EXPECT_EQ(s.generate("a", small_body()).status, 200);
  auto limited = s.generate("a", small_body());
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(
      limited.body,
      util::jsonx::dump(json{{"error", {{"message", "too many requests from this device"}}}}));
  EXPECT_EQ(http::find_header(limited.headers, "retry-after").value_or(""), "1800");
  EXPECT_EQ(s.generate("b", small_body()).status, 200);
  EXPECT_EQ(s.upstream().requests().size(), 3u);
  s.clock().set(s.clock().now() + 30min);
  EXPECT_EQ(s.generate("a", small_body()).status, 200);
}

TEST(ServiceDevices, TheProgramGivesUpAfterThreeLimitedAttempts) {
  auto config = service_config({});
  config.limits.per_hour = 1;
  ServiceFixture s(config);
  EXPECT_EQ(s.generate("device-1", small_body()).status, 200);
  auto service = generator::ServiceConfig::from_url(s.url(""));
  ASSERT_TRUE(service);
  runtime::ManualSleeper sleeper;
  auto cards =
      generator::generate_batch({*service, &sleeper}, {"device-1"}, "google/gemini-2.5-flash-lite",
                                db::CardKind::vocab, generator::GenParams{}, 20, {});
  ASSERT_FALSE(cards);
  EXPECT_EQ(cards.error(),
            "gave up after 3 attempts: http 429 Too Many Requests: too many requests from this "
            "device");
  EXPECT_EQ(s.upstream().requests().size(), 1u);
}

}  // namespace
}  // namespace zoplin::test
