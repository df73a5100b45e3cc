// A loopback feed server for tests of the feed fetch: paths answer with fixture files or any
// scripted reply of the loopback test server (sizes, chunks, hangs); other paths get a 404 page.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "generator/news/feeds.hpp"
#include "support/loopback_server.hpp"

namespace zoplin::test {

// The text of tests/fixtures/feeds/<name>.
std::string feed_fixture(std::string_view name);

class FeedServer {
 public:
  FeedServer();
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // Answers GET `path` with a 200 carrying `body` as an XML document, or with `reply`.
  void serve(std::string path, std::string body);
  void serve(std::string path, Reply reply);

  std::string url(std::string_view path) const { return server_.url(path); }
  // A feed table of one category whose feeds are these paths of this server, in order.
  generator::news::FeedTable table(const std::string& category,
                                   const std::vector<std::string>& paths) const;
  // The request targets in the order they arrived.
  std::vector<std::string> requested() const;
  void stop() { server_.stop(); }

 private:
  Reply answer(const LoopbackRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, Reply, std::less<>> replies_;
  LoopbackServer server_;  // last: it calls answer() until stopped
};

}  // namespace zoplin::test
