// The feed server: a path table over the scripted loopback server.
#include "support/feed_server.hpp"

#include "context/build_config.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

// Answers feed requests from a table of replies keyed by request target. The loopback server's
// connection threads call answer() while a test fills the table through serve(), so one mutex
// guards it. table() builds rows from this server's own URLs, so fetching them comes back to
// answer().
std::string feed_fixture(std::string_view name) {
  return read_file(std::filesystem::path(build::kSourceDir) / "tests/fixtures/feeds" /
                   std::string(name));
}

FeedServer::FeedServer() : server_([this](const LoopbackRequest& r) { return answer(r); }) {}

// Stopped first, so no connection thread is still inside answer() when the members go away.
FeedServer::~FeedServer() { server_.stop(); }

void FeedServer::serve(std::string path, std::string body) {
  auto reply = Reply::text(200, std::move(body));
  reply.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  serve(std::move(path), std::move(reply));
}

void FeedServer::serve(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[std::move(path)] = std::move(reply);
}

generator::news::FeedTable FeedServer::table(const std::string& category,
                                             const std::vector<std::string>& paths) const {
  generator::news::FeedCategory row{category, {}};
  for (const auto& p : paths) row.urls.push_back(url(p));
  return {row};
}

std::vector<std::string> FeedServer::requested() const {
  std::vector<std::string> targets;
  for (const auto& r : server_.requests()) targets.push_back(r.target);
  return targets;
}

Reply FeedServer::answer(const LoopbackRequest& request) {
  std::lock_guard lock(mutex_);
  // The whole target is the key, query included: a reply served at "/a" does not match "/a?x=1".
  auto it = replies_.find(request.target);
  if (it == replies_.end()) return Reply::text(404, "<html><body>not found</body></html>");
  return it->second;
}

}  // namespace zoplin::test
