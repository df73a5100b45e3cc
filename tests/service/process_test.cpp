// The executable itself: SIGTERM drains a request whose upstream answer is still held, and the key
// shows in no output and no file the service writes.
#include <signal.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "http/client.hpp"
#include "service/service_fixture.hpp"
#include "service/service_process.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Writes the upstream section of the service's configuration, aimed at the fake. The time-out is
// in whole seconds, so 1 is the shortest a test can ask for.
std::string upstream_toml(const FakeService& fake, int timeout_seconds = 10) {
  return fmt::format("[upstream]\nurl = \"{}/generate\"\ntimeout_seconds = {}\n", fake.base_url(),
                     timeout_seconds);
}

// Makes a client for each call, so a call on an async thread shares none with the test's own
// thread. Errors are returned, not asserted, and the caller checks them.
Result<http::Response> post_generate(const std::string& url) {
  TRY_ASSIGN(auto client, http::Client::create());
  auto body = generator::request_body("google/gemini-2.5-flash-lite", db::CardKind::vocab,
                                      generator::GenParams{}, 5, {});
  return client.post(url, util::jsonx::dump(body),
                     {{"x-zoplin-device", "device-1"}, {"content-type", "application/json"}});
}

// Polls until the fake has received n requests, or for 10 seconds. It returns in both cases, so a
// request that does not arrive shows up in the caller's later checks.
void wait_for_requests(const FakeService& fake, std::size_t n) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (fake.requests().size() < n && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
}

TEST(ServiceProcess, SigtermFinishesTheHeldAnswerAndRefusesNewConnections) {
  FakeService fake;
  auto held = FakeReply::chat({{"cards", json::array()}});
  // Has to outlast the probing below, which sleeps up to 50 times 10 ms, so that the listener is
  // seen closed while the answer is still held.
  held.delay = 1500ms;
  fake.script({held});
  ServiceProcess p(upstream_toml(fake), kUpstreamKey);
  auto in_flight =
      std::async(std::launch::async, [&] { return post_generate(p.url("/generate")); });
  // The signal may go out only once the upstream holds the request. Sent earlier, it could close
  // the listener before the request was accepted.
  wait_for_requests(fake, 1);
  ::kill(p.pid(), SIGTERM);
  // The listener closes at once while the held request goes on.
  Result<http::Response> probe = Err{"not tried"};
  for (int i = 0; i < 50; ++i) {
    // A new client for each probe means a new connection. A kept one could still be served after
    // the listener closed and would say nothing about it.
    auto client = http::Client::create();
    probe = client->get(p.url("/healthz"));
    if (!probe) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(probe);
  // Refused, or reset when the probe raced the listener's closing: no new request is served.
  EXPECT_THAT(probe.error(), ::testing::StartsWith("network: "));
  // This request was accepted before the signal, so the drain owes it a full 200.
  auto answer = in_flight.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(wait_exit(p.pid(), 10s), 0);
  EXPECT_THAT(p.output(), HasSubstr("[zoplin][service] signal 15: draining"));
  EXPECT_THAT(p.output(), HasSubstr("[zoplin][service] stopped"));
}

TEST(ServiceProcess, AnUpstreamThatNeverAnswersIsCutByItsTimeOutAndTheDrainEnds) {
  FakeService fake;
  fake.script({FakeReply::hanging()});
  // The upstream does not answer at all, so the one-second time-out is what ends the request and,
  // with it, the drain.
  ServiceProcess p(upstream_toml(fake, 1), kUpstreamKey);
  auto in_flight =
      std::async(std::launch::async, [&] { return post_generate(p.url("/generate")); });
  wait_for_requests(fake, 1);
  ::kill(p.pid(), SIGTERM);
  auto answer = in_flight.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 504);
  EXPECT_EQ(wait_exit(p.pid(), 10s), 0);
}

TEST(ServiceProcess, TheKeyIsInNoOutputAndNoFileTheServiceWrites) {
  FakeService fake;
  // Upstreams that quote the key back in every place an answer has.
  fake.script({FakeReply::json(401, {{"error", {{"message", kUpstreamKey}}}}),
               FakeReply::text(500, kUpstreamKey), FakeReply::chat_text(kUpstreamKey),
               FakeReply::chat({{"cards", json::array({{{"front", kUpstreamKey}}})}})});
  ServiceProcess p(upstream_toml(fake), kUpstreamKey);
  std::string answers;
  // One call for each scripted reply. The last reply's card has no "back", so it breaks the schema
  // and is refused; a valid card would be relayed with its text.
  for (int i = 0; i < 4; ++i) {
    auto r = post_generate(p.url("/generate"));
    ASSERT_TRUE(r) << r.error();
    answers += r->body;
    for (const auto& h : r->headers) answers += h.value;
  }
  // Confirms that each of the four replies was really used, and that the service did not ask twice
  // for one call.
  ASSERT_EQ(fake.requests().size(), 4u);
  // The process is stopped before its output and files are read, so lines and data written during
  // shutdown are searched too.
  EXPECT_EQ(p.stop(SIGTERM, 10s), 0);
  EXPECT_THAT(answers, Not(HasSubstr(kUpstreamKey)));
  const std::string output = p.output();
  // Shows that output was captured at all, without which the next check would mean nothing.
  EXPECT_THAT(output, HasSubstr("[zoplin][access]"));
  EXPECT_THAT(output, Not(HasSubstr(kUpstreamKey)));
  for (const auto& entry : fs::directory_iterator(p.dir())) {
    if (entry.path().filename() == "service.toml") continue;  // the operator's, not the service's
    SCOPED_TRACE(entry.path().string());
    EXPECT_THAT(read_file(entry.path()), Not(HasSubstr(kUpstreamKey)));
  }
}

}  // namespace
}  // namespace zoplin::test
