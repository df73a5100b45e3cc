// An App ready for refill runs on loopback: the in-memory store, a real runtime, the buffer
// manager, the fake web service (reached through ZOPLIN_SERVICE_URL), a feed server as the only
// feed of "ai_dev" and retry pauses in virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "buffer/in_flight.hpp"
#include "buffer/kick.hpp"
#include "buffer/poller.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sleeper.hpp"
#include "support/fake_app.hpp"
#include "support/fake_service.hpp"
#include "support/feed_server.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

class RefillApp {
 public:
  // Retry pauses go to `sleeper` when given, else to sleeper().
  explicit RefillApp(runtime::Sleeper* sleeper = nullptr);
  // Shuts the runtime down before anything a run uses goes away.
  ~RefillApp();

  App& app() { return fake_.app(); }
  db::Db& db() { return fake_.db(); }
  runtime::Runtime& runtime() { return *runtime_; }
  buffer::BufferManager& manager() { return *manager_; }
  FakeService& service() { return service_; }
  FeedServer& feeds() { return feeds_; }
  runtime::ManualSleeper& sleeper() { return sleeper_; }

  // Runs statements on the store; throws when one fails.
  void sql(const std::string& text);
  // Adds `n` ready generated cards of the kind in a deck of their own.
  void ready_cards(const std::string& kind, int n);
  // Serves `items` articles dated now at the feed's path, each with its own link.
  void serve_fresh_news(int items);
  // Waits until no refill is in flight; false when `timeout` passes first.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Rows of buffer_events with this usecase and event.
  std::int64_t events(const std::string& usecase, const std::string& event);
  // The detail of the latest such row, or "" when there is none.
  std::string last_detail(const std::string& usecase, const std::string& event);

 private:
  FakeService service_;
  FeedServer feeds_;
  ScopedEnv service_url_;
  runtime::ManualSleeper sleeper_;
  FakeApp fake_;
  std::shared_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<buffer::BufferManager> manager_;
};

}  // namespace zoplin::test
