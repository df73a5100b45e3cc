// The loopback refill harness.
#include "support/refill_app.hpp"

#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "buffer/refill.hpp"
#include "db/db.hpp"
#include "generator/service.hpp"
#include "support/card_rows.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {
// Wires an app to loopback servers and lets a test set up the store, wait for refills and read
// what they logged. The members build on each other in declaration order: the fake service and the
// feed server come first, because the environment variable and the refill sources take their
// addresses, and the runtime and manager are attached to the finished app. A typical run seeds
// cards or news, triggers a refill, waits for idle and then reads buffer_events.
constexpr const char* kFeedPath = "/news.xml";
}

RefillApp::RefillApp(runtime::Sleeper* sleeper)
    : service_url_(generator::kServiceUrlEnv, service_.base_url().c_str()),
      fake_(AppOptions{.sleeper = sleeper ? sleeper : &sleeper_,
                       .refill_sources = std::make_shared<buffer::RefillSources>(
                           buffer::RefillSources{feeds_.table("ai_dev", {kFeedPath})})}),
      runtime_(app().set_runtime(std::make_shared<runtime::Runtime>())),
      manager_(app().set_buffer_manager(std::make_shared<buffer::BufferManager>())) {
  // Until a test serves news, the feed is reachable but holds no items.
  feeds_.serve(kFeedPath, "<rss></rss>");
}

RefillApp::~RefillApp() { runtime_->shutdown(); }

void RefillApp::sql(const std::string& text) {
  auto conn = db().conn();
  if (auto r = conn->exec(text); !r) throw std::runtime_error(r.error() + ": " + text);
}

// Kind "x" with n = 2 gives deck "deck_x" and cards "x0" and "x1"; a second call for the same kind
// would produce the same ids again.
void RefillApp::ready_cards(const std::string& kind, int n) {
  auto conn = db().conn();
  add_deck(*conn, "deck_" + kind, kind);
  for (int i = 0; i < n; ++i)
    add_card(*conn, {.id = kind + std::to_string(i), .type = kind, .deck_id = "deck_" + kind});
}

void RefillApp::serve_fresh_news(int items) {
  const std::string date = util::rfc3339_utc(util::system_clock().now());
  std::string body = "<rss>";
  for (int i = 0; i < items; ++i)
    body += fmt::format(
        "<item><title>Story {0}</title><link>https://news.example/{0}</link>"
        "<description>What happened {0}</description><pubDate>{1}</pubDate></item>",
        i, date);
  feeds_.serve(kFeedPath, body + "</rss>");
}

// Polls every 5 ms in real time, not through the sleeper, and tests for idle before the deadline,
// so a refill that ends during the last pause still counts.
bool RefillApp::wait_idle(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!manager_->in_flight().empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A failed read gives -1, which a test can tell from a true count of 0.
std::int64_t RefillApp::events(const std::string& usecase, const std::string& event) {
  auto conn = db().conn();
  return db::read_int(*conn, "SELECT COUNT(*) FROM buffer_events WHERE usecase = ?1 AND event = ?2",
                      usecase, event)
      .value_or(-1);
}

std::string RefillApp::last_detail(const std::string& usecase, const std::string& event) {
  auto conn = db().conn();
  // The id breaks ties between rows with the same created_at.
  return db::read_text(*conn,
                       "SELECT detail FROM buffer_events WHERE usecase = ?1 AND event = ?2 "
                       "ORDER BY created_at DESC, id DESC LIMIT 1",
                       usecase, event)
      .value_or("");
}

}  // namespace zoplin::test
