// The HTTP server on 127.0.0.1 with an io_context on two threads: routing, queries, caps, header
// checks before the body, time-outs, binding and the graceful stop.
#include "http/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/client.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using http::Router;
using http::ServerRequest;
using http::ServerResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A blocking loopback TCP client that speaks bytes, for what a polite HTTP client never does.
class RawClient {
 public:
  // Connects in the constructor and only records the outcome, so a test can also assert that a
  // connection is refused.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Each recv gives up after 5 seconds. A server that never answers then shows up as an empty
    // answer with status 0 instead of hanging the test.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  std::uint16_t local_port() const {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    return ntohs(addr.sin_port);
  }
  // MSG_NOSIGNAL turns a write to a connection the server has already closed into an ignored
  // error. Without it SIGPIPE would end the whole test process.
  void send(std::string_view data) { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }

  // One answer: its head and a body read by Content-Length. Empty when the connection closed.
  struct Answer {
    std::string head;
    std::string body;
    // The status line has a fixed layout: "HTTP/1.1 " takes 9 characters, so the code is at 9 to
    // 11. An empty head, from a closed or silent connection, gives 0.
    int status() const { return head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0; }
  };
  // Reads from the socket only while buf_ lacks the rest of the head or body, and removes just the
  // bytes of this answer. Whatever arrived behind it stays in buf_ for the next call, which is
  // what makes pipelined answers readable one by one.
  Answer read_answer() {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return {};
    Answer a{buf_.substr(0, end + 4), {}};
    buf_.erase(0, end + 4);
    // Without a Content-Length the body counts as empty. An interim "100 Continue" is therefore
    // returned as an answer of its own, and the final answer is read by the next call.
    std::size_t length = 0;
    if (auto at = a.head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(a.head.substr(at + 16));
    while (buf_.size() < length)
      if (!fill()) return {};
    a.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return a;
  }
  // True when the server closed the connection (not a time-out of the wait).
  bool closed_by_server() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  // Appends one recv to buf_. False covers the end of the stream, an error and the receive
  // time-out alike, so read_answer cannot tell them apart.
  bool fill() {
    char tmp[4096];
    long n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

// The status of a GET /health on a fresh connection.
int health_status(std::uint16_t port) {
  RawClient raw(port);
  raw.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  return raw.read_answer().status();
}

class HttpServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the kernel pick a free port, which port() and url() then report. The routes are
  // set before the threads start, and with two threads one handler can block while the other
  // thread goes on serving the io_context.
  void start(Router router, http::ServerOptions options = {}) {
    auto server = http::Server::bind(ioc_, "127.0.0.1", 0, options);
    ASSERT_TRUE(server) << server.error();
    server_.emplace(std::move(*server));
    server_->serve(std::move(router));
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  // Stops the server; true when every connection had ended within the limit.
  bool stop_within(std::chrono::milliseconds limit) {
    // The promise is shared with the callback because the wait can run out first. The callback may
    // then still fire after this function has returned, and must not touch a dead stack frame.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    server_->stop([done] { done->set_value(); });
    return ended.wait_for(limit) == std::future_status::ready;
  }
  // The order matters: the stop needs running threads to finish the sessions, so the work guard
  // and the io_context go only afterwards. The threads must be joined before the members are
  // destroyed, since destroying a joinable std::thread terminates the process. A test may have
  // stopped the server already; the second stop still reports back.
  void TearDown() override {
    if (server_) stop_within(5s);
    work_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path);
  }
  std::uint16_t port() const { return server_->port(); }

  // Declared first and so destroyed last, after the work guard and the server that were made from
  // it.
  boost::asio::io_context ioc_;
  // Keeps run() from returning while no operation is pending, so the threads live until TearDown
  // resets it.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      boost::asio::make_work_guard(ioc_)};
  std::optional<http::Server> server_;
  std::vector<std::thread> threads_;
};

Router health_router() {
  Router r;
  r.get("/health", [](const ServerRequest&) {
    // The keys are given as version, status, but the body expected by RoutesByMethodAndPath has
    // status first: the JSON is written with sorted keys.
    return ServerResponse::json({{"version", "0.1.0"}, {"status", "ok"}});
  });
  r.post("/echo", [](const ServerRequest& req) { return ServerResponse{200, {}, req.body}; });
  return r;
}

TEST(HttpQueryTest, FormDecoding) {
  // The rules behind the cases: "+" is a space while "%2B" is a literal plus, names are decoded
  // like values ("p%61th" is "path"), the last of two equal names wins, and empty pairs vanish. A
  // broken escape such as "%zz" or "%4" stays as written. A byte that is not valid UTF-8, such as
  // FF, becomes the replacement character EF BF BD.
  const std::pair<const char*, http::Query> cases[] = {
      {"ppid=42&source=codex", {{"ppid", "42"}, {"source", "codex"}}},
      {"a=x%20y+z&b=%2B1", {{"a", "x y z"}, {"b", "+1"}}},
      {"flag&empty=", {{"flag", ""}, {"empty", ""}}},
      {"k=1&k=2", {{"k", "2"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"u=%C3%A9&raw=%FF", {{"u", "\xC3\xA9"}, {"raw", "\xEF\xBF\xBD"}}},
      {"p%61th=%2Ftmp%2Fx", {{"path", "/tmp/x"}}},
      {"", {}},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(http::parse_query(query), expected) << query;
}

TEST_F(HttpServerTest, RoutesByMethodAndPath) {
  start(health_router());
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  auto health = client->get(url("/health"));
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"status":"ok","version":"0.1.0"})");
  EXPECT_EQ(http::find_header(health->headers, "content-type"), "application/json");

  // A path that exists under another method gives 405 with the allowed method, not 404.
  auto wrong_method = client->post(url("/health"), "{}");
  ASSERT_TRUE(wrong_method);
  EXPECT_EQ(wrong_method->status, 405);
  EXPECT_EQ(http::find_header(wrong_method->headers, "allow"), "GET");

  // Exact routes do not ignore a trailing slash: "/health/" is a different path.
  auto unknown = client->get(url("/health/"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  // The query is cut off before the route is looked up, otherwise "/echo?x=1" would match nothing.
  auto echo = client->post(url("/echo?x=1"), "payload");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, "payload");
}

TEST_F(HttpServerTest, HandlerSeesQueryHeadersEvenEmptyAndBody) {
  std::promise<ServerRequest> seen;
  Router router;
  router.post("/wait/start", [&](const ServerRequest& req) {
    // Copies the request into the promise, so the test can inspect it after the handler has
    // returned. The promise can be set once only, which fits the single request sent here.
    seen.set_value(req);
    return ServerResponse::json({{"ok", true}});
  });
  start(std::move(router));
  RawClient raw(port());
  raw.send(
      "POST /wait/start?ppid=%2B42&source=&tmux_pane=%251 HTTP/1.1\r\nHost: x\r\nOrigin:\r\n"
      "X-Zoplin-Token: abc\r\nContent-Length: 2\r\n\r\n{}");
  auto answer = raw.read_answer();
  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(answer.body, R"({"ok":true})");
  auto req = seen.get_future().get();
  EXPECT_EQ(req.path, "/wait/start");
  // Values are decoded exactly once: "%2B42" gives "+42", and "%251" gives "%1", which must not be
  // decoded again.
  EXPECT_EQ(req.query, (http::Query{{"ppid", "+42"}, {"source", ""}, {"tmux_pane", "%1"}}));
  // A header sent without a value is an empty string, while an absent one such as Referer is
  // nullopt. Handlers can tell the two apart.
  EXPECT_EQ(req.header("origin"), "");
  EXPECT_EQ(req.header("x-zoplin-token"), "abc");
  EXPECT_EQ(req.header("referer"), std::nullopt);
  EXPECT_EQ(req.body, "{}");
  // The connection's far end, as the server accepted it.
  EXPECT_EQ(req.peer, "127.0.0.1");
  EXPECT_EQ(req.peer_port, raw.local_port());
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  start(health_router());
  RawClient raw(port());
  // Both requests leave in one send, so the server may find the second already in its buffer when
  // it finishes the first. It must not drop those bytes.
  raw.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\nGET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(raw.read_answer().status(), 200);
  EXPECT_EQ(raw.read_answer().status(), 200);
}

// Whatever the first read brings (part of the request line, of the header, the header alone, part
// of the body, or the request and the next one), each request is read whole and answered in turn.
TEST_F(HttpServerTest, ARequestIsReadTheSameWhereverItsBytesAreSplit) {
  start(health_router());
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n";
  const std::string request = head + "hello world";
  const std::string chunked =
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  struct Case {
    std::string bytes;
    std::size_t split;  // where the second send starts; npos: one send
  };
  const Case cases[] = {
      {request, std::string::npos},
      {request, 5},
      {request, 30},
      {request, head.size()},
      {request, head.size() + 1},
      {request, head.size() + 6},
      {chunked, chunked.find("6\r\n") + 1},
      {request + request, std::string::npos},
      {request + request, request.size() + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, std::min(c.split, c.bytes.size())));
    RawClient raw(port());
    raw.send(c.bytes.substr(0, c.split));
    // With npos the first send has already carried everything, as substr stops at the end of the
    // string, and this branch is skipped.
    if (c.split < c.bytes.size()) {
      std::this_thread::sleep_for(20ms);  // the server reads the first part alone
      raw.send(c.bytes.substr(c.split));
    }
    // Runs once per "POST" in the bytes, so one answer is read for each request. For the doubled
    // request at is 0, then 63, then npos, which is not below the size and ends the loop.
    for (std::size_t at = 0; at < c.bytes.size(); at = c.bytes.find("POST", at + 1)) {
      auto answer = raw.read_answer();
      EXPECT_EQ(answer.status(), 200);
      EXPECT_EQ(answer.body, "hello world");
    }
  }
}

TEST_F(HttpServerTest, BodyCap) {
  std::atomic<int> handled{0};
  Router router;
  router.post("/in", [&](const ServerRequest&) {
    ++handled;
    return ServerResponse::json({{"ok", true}});
  });
  http::ServerOptions options;
  // The cap is inclusive: 101 declared bytes are refused below and exactly 100 are accepted.
  options.body_limit = 100;
  start(std::move(router), options);

  // Over the cap by its declared length: answered from the header alone, the body never sent.
  RawClient declared(port());
  declared.send("POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\n\r\n");
  auto refused = declared.read_answer();
  EXPECT_EQ(refused.status(), 413);
  // The refused body was never read. On a connection kept open, its bytes would be taken for the
  // start of the next request.
  EXPECT_THAT(refused.head, HasSubstr("Connection: close"));

  // Over the cap while streamed in chunks.
  RawClient chunked(port());
  chunked.send("POST /in HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Chunk sizes are hexadecimal, so 40 means 64 bytes. The first chunk fits under 100 and the
  // second brings the total to 128, so the cap has to be checked on the running sum.
  chunked.send("40\r\n" + std::string(64, 'a') + "\r\n40\r\n" + std::string(64, 'b') +
               "\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.read_answer().status(), 413);
  EXPECT_EQ(handled, 0);

  RawClient exact(port());
  exact.send("POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'c'));
  EXPECT_EQ(exact.read_answer().status(), 200);
  EXPECT_EQ(handled, 1);
}

TEST_F(HttpServerTest, HeaderCheckRefusesBeforeTheBodyIsRead) {
  std::atomic<int> handled{0};
  Router router;
  router.post(
      "/event",
      [&](const ServerRequest& req) {
        ++handled;
        return ServerResponse{200, {}, req.body};
      },
      [](const ServerRequest& head) -> std::optional<ServerResponse> {
        if (head.header("x-token") == "good") return std::nullopt;
        return ServerResponse::json({{"error", "forbidden"}, {"ok", false}});
      });
  start(std::move(router));

  RawClient refused(port());
  // Declares 50 bytes and sends none. An answer can therefore only come if the check runs without
  // waiting for the body.
  refused.send("POST /event HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n");
  auto answer = refused.read_answer();
  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(answer.body, R"({"error":"forbidden","ok":false})");
  EXPECT_EQ(handled, 0);

  // A client that asks for "100 Continue" gets it only once the check passed.
  RawClient accepted(port());
  accepted.send(
      "POST /event HTTP/1.1\r\nHost: x\r\nX-Token: good\r\nExpect: 100-continue\r\n"
      "Content-Length: 4\r\n\r\n");
  // The interim answer has no body and is read like any other; the client sends its body only now,
  // and the handler's answer follows as a second one.
  EXPECT_THAT(accepted.read_answer().head, StartsWith("HTTP/1.1 100 Continue"));
  accepted.send("body");
  auto ok = accepted.read_answer();
  EXPECT_EQ(ok.status(), 200);
  EXPECT_EQ(ok.body, "body");
}

TEST_F(HttpServerTest, BrokenRequests) {
  Router router = health_router();
  router.get("/throws",
             [](const ServerRequest&) -> ServerResponse { throw std::runtime_error("boom"); });
  http::ServerOptions options;
  options.header_limit = 1024;
  start(std::move(router), options);
  LogCapture logs;
  struct Case {
    std::string request;
    int status;
  };
  // The four cases fail at different stages: parsing the request line, a target in absolute form
  // instead of a path, a 2000 byte header value over the 1024 byte limit, and a handler that
  // throws. The exception text goes to the log.
  const Case cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {"GET http://elsewhere/ HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431},
      {"GET /throws HTTP/1.1\r\nHost: x\r\n\r\n", 500},
  };
  for (const auto& c : cases) {
    RawClient raw(port());
    raw.send(c.request);
    EXPECT_EQ(raw.read_answer().status(), c.status) << c.request.substr(0, 30);
  }
  EXPECT_TRUE(logs.contains("GET /throws failed: boom"));
  // The server goes on serving after all of them.
  EXPECT_EQ(health_status(port()), 200);
}

TEST_F(HttpServerTest, StalledReadsAreClosedAfterTheReadTimeOut) {
  http::ServerOptions options;
  options.read_timeout = 200ms;
  start(health_router(), options);
  // One connection stalls inside its header and the other after 3 of 10 body bytes, so the limit
  // is tested in both reading phases. closed_by_server also shows that no answer is sent before
  // the close, since an answer byte would make it false.
  RawClient header(port());
  header.send("GET /health HTTP/1.1\r\nHo");
  RawClient body(port());
  body.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_TRUE(header.closed_by_server());
  EXPECT_TRUE(body.closed_by_server());
}

TEST_F(HttpServerTest, BindFailures) {
  start(health_router());
  // The server from start() still listens on this port, so the second bind must fail. Both
  // failures come back as an error text, not as an exception.
  auto second = http::Server::bind(ioc_, "127.0.0.1", port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
  auto bad = http::Server::bind(ioc_, "not-an-address", 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid address: not-an-address");
}

// Every descriptor of this process that is a TCP socket bound to the port, with its close-on-exec
// flag: the server's listener and its accepted connections.
std::vector<bool> cloexec_of_sockets_on(std::uint16_t port) {
  std::vector<bool> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // getsockname gives the local end. The test's own client sockets live in the same process but
    // have another local port, so they are left out. Descriptors that are not sockets, such as the
    // one used to list the directory, make the call fail and are skipped too.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET || ntohs(addr.sin_port) != port)
      continue;
    out.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return out;
}

TEST_F(HttpServerTest, SocketsAreCloseOnExec) {
  // A child process (tmux, ps) that inherited the listener would keep the port taken.
  start(health_router());
  RawClient raw(port());
  raw.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  // Once the answer is here, the connection has surely been accepted. The idle client keeps it
  // open, so exactly two sockets are counted: the listener and this connection.
  ASSERT_EQ(raw.read_answer().status(), 200);
  EXPECT_THAT(cloexec_of_sockets_on(port()), ::testing::ElementsAre(true, true));
}

TEST_F(HttpServerTest, StopGivesUpOnAnIdleKeepAliveConnection) {
  start(health_router());
  RawClient idle(port());
  idle.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  // The answer must be taken off the socket first, or closed_by_server would find its bytes
  // instead of the end of the stream.
  ASSERT_EQ(idle.read_answer().status(), 200);
  EXPECT_TRUE(stop_within(3s));
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_FALSE(RawClient(port()).connected()) << "no connection is accepted after a stop";
}

TEST_F(HttpServerTest, EveryStopCallbackRunsAlsoAfterTheServerHasStopped) {
  start(health_router());
  EXPECT_TRUE(stop_within(3s));
  EXPECT_TRUE(stop_within(3s)) << "a later stop must still be told that the server stopped";
}

// At the cap a newcomer closes the connection that has waited longest without a whole request,
// whatever it is stuck in; only when every connection holds a request is it refused (503). Each
// is logged, at most once a minute.
TEST_F(HttpServerTest, AtTheCapTheLongestWaitingConnectionMakesRoom) {
  std::vector<http::Responder> held;
  std::mutex mutex;
  Router router = health_router();
  router.post_deferred("/held", [&](const ServerRequest&, http::Responder respond) {
    // Two threads run the io_context, so both held requests can arrive here at the same moment.
    // The test thread takes the same lock when it answers them.
    std::lock_guard lock(mutex);
    held.push_back(std::move(respond));
  });
  http::ServerOptions options;
  options.max_connections = 2;
  start(std::move(router), options);
  LogCapture log;
  struct Case {
    const char* what;
    const char* oldest;  // sent by the first connection
    const char* second;  // sent by the second one
    bool room;           // the first is closed and the newcomer served
  } cases[] = {
      {"silent", "", "", true},
      {"a partial header", "GET /health HTTP/1.1\r\nHo", "GET /hea", true},
      {"a partial body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nab", "", true},
      {"idle after an answer", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", "", true},
      {"both handled", "POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
       "POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::this_thread::sleep_for(100ms);  // the last case's connections have ended
    RawClient first(port());
    first.send(c.oldest);
    // Only the idle case matches: the partial header stops at "Ho" and so lacks the full "Host".
    // Reading the answer makes sure the connection is waiting for its next request.
    if (std::string_view(c.oldest).starts_with("GET /health HTTP/1.1\r\nHost")) {
      ASSERT_EQ(first.read_answer().status(), 200);
    }
    // Gives the first connection a clear lead, so it is the one that has waited longest.
    std::this_thread::sleep_for(50ms);
    RawClient second(port());
    second.send(c.second);
    std::this_thread::sleep_for(200ms);  // both accepted and read as far as they go
    RawClient third(port());
    third.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    auto answer = third.read_answer();
    if (c.room) {
      EXPECT_EQ(answer.status(), 200);
      EXPECT_TRUE(first.closed_by_server());
    } else {
      EXPECT_EQ(answer.status(), 503);
      EXPECT_EQ(answer.body, R"({"error":"too many connections","ok":false})");
      EXPECT_TRUE(third.closed_by_server());
      std::lock_guard lock(mutex);
      // Answering the held requests ends their handling, and clearing the list drops the stored
      // responders before the test ends.
      for (auto& respond : held) respond(ServerResponse::json({{"ok", true}}));
      held.clear();
    }
  }
  // Four cases close a connection, yet the exact list holds one line: the later ones fall within
  // the same minute.
  EXPECT_EQ(log.errors(),
            (std::vector<std::string>{
                "[zoplin][http] at the limit of 2 connections: closed the connection that waited "
                "longest without a whole request"}));
}

TEST_F(HttpServerTest, AConnectionWithoutAFirstByteIsClosedAfterTheFirstByteTime) {
  http::ServerOptions options;
  options.first_byte_timeout = 300ms;
  start(health_router(), options);
  RawClient silent(port());
  RawClient kept(port());
  RawClient slow(port());
  kept.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(kept.read_answer().status(), 200);
  slow.send("GET /health HTTP/1.1\r\n");  // the first bytes: the rest may take the read time
  // Taken after the answer to kept, whose wait for a next request begins at about this time. Both
  // waits of 300 ms overlap, so 2 seconds is ample for the two checks.
  const auto since = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(kept.closed_by_server());  // also between requests
  EXPECT_LT(std::chrono::steady_clock::now() - since, 2s);
  // By now slow has outlived the first-byte time that closed the others. It is still served
  // because its first bytes ended that wait.
  slow.send("Host: x\r\n\r\n");
  EXPECT_EQ(slow.read_answer().status(), 200);
}

TEST_F(HttpServerTest, StopClosesAConnectionStillSendingItsRequestAtOnce) {
  start(health_router());
  RawClient body(port());
  body.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  RawClient header(port());
  header.send("GET /health HTTP/1.1\r\nHo");
  // Lets the server accept both connections and read what was sent. Closing a TCP socket with
  // unread bytes sends a reset, which recv reports as -1, and closed_by_server would then be
  // false.
  std::this_thread::sleep_for(100ms);
  const auto since = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_within(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - since, 1s);
  EXPECT_TRUE(body.closed_by_server());
  EXPECT_TRUE(header.closed_by_server());
}

// Out of descriptors, the listener stays readable and every retry fails again: one line per
// burst, not one per retry.
TEST_F(HttpServerTest, AnAcceptFailureIsLoggedOncePerBurst) {
#ifdef ZOPLIN_SANITIZED
  // The type checker of the sanitizer runtime opens a pipe to probe memory; with no descriptor
  // left it reports every virtual call as a bad type.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  start(health_router());
  std::vector<int> clients;
  // The client sockets are made before the limit is lowered; connecting them later needs no new
  // descriptor.
  for (int i = 0; i < 4; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit old_limit{};
  ::getrlimit(RLIMIT_NOFILE, &old_limit);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  LogCapture log;
  rlimit tight = old_limit;
  // The limit is one above the highest number allowed: with 20 as the highest open descriptor it
  // becomes 21. No higher number can be handed out, and the fillers only have to plug the gaps
  // below.
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;  // every free descriptor below the limit taken
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port());
  // The kernel completes these connections from the listen queue even though the server cannot
  // accept them, so the listener stays ready and accept keeps failing.
  for (int fd : clients) ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::this_thread::sleep_for(600ms);  // about six retries
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
  for (int fd : fillers) ::close(fd);
  for (int fd : clients) ::close(fd);
  int lines = 0;
  // The comparison is evaluated before the addition, so each matching line adds 1.
  for (const auto& line : log.errors()) lines += line.find("accept failed") != std::string::npos;
  EXPECT_EQ(lines, 1) << fillers.size() << " " << ::testing::PrintToString(log.errors())
                      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(health_status(port()), 200);
}

TEST_F(HttpServerTest, StopFinishesARequestInFlight) {
  std::promise<void> entered;
  std::promise<void> release;
  // The handler blocks one of the two io_context threads on this future, while the other stays
  // free to process the stop.
  auto released = release.get_future().share();
  Router router;
  router.get("/slow", [&](const ServerRequest&) {
    entered.set_value();
    released.wait();
    return ServerResponse::json({{"ok", true}});
  });
  start(std::move(router));
  RawClient raw(port());
  raw.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Waits until the handler is really running, so the stop meets a request in flight and not one
  // still being read.
  entered.get_future().wait();
  auto done = std::make_shared<std::promise<void>>();
  auto stopped = done->get_future();
  server_->stop([done] { done->set_value(); });
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  auto answer = raw.read_answer();
  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(answer.body, R"({"ok":true})");
  // The client did not ask for a close, but a stopping server announces it, so no further request
  // is sent on this connection.
  EXPECT_THAT(answer.head, HasSubstr("Connection: close"));
  EXPECT_EQ(stopped.wait_for(3s), std::future_status::ready);
}

}  // namespace
}  // namespace zoplin::test

namespace zoplin::test {
namespace {

// A deferred route answers from another thread, later: the connection stays open for its next
// request, and a stop waits for the answer instead of cutting the connection.
TEST_F(HttpServerTest, ADeferredAnswerComesFromAnyThreadAndAStopWaitsForIt) {
  std::promise<http::Responder> held;
  auto responder = held.get_future();
  Router router;
  router.post_deferred("/later", [&](const ServerRequest& req, http::Responder respond) {
    EXPECT_EQ(req.body, "{}");
    // The handler returns without answering. The stored copy of the responder keeps the request
    // open until someone calls it.
    held.set_value(respond);
  });
  router.get("/now", [](const ServerRequest&) { return ServerResponse::json({{"now", true}}); });
  start(std::move(router));
  RawClient raw(port());
  raw.send("POST /later HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
  ASSERT_EQ(responder.wait_for(5s), std::future_status::ready);
  http::Responder respond = responder.get();
  auto stopped = std::make_shared<std::promise<void>>();
  auto stop_done = stopped->get_future();
  server_->stop([stopped] { stopped->set_value(); });
  EXPECT_EQ(stop_done.wait_for(200ms), std::future_status::timeout);
  // A plain thread, not one that runs the io_context, gives the answer, and only after the stop
  // was requested. Of the two calls the first counts.
  std::thread([respond] {
    respond(ServerResponse::json({{"ok", true}}));
    respond(ServerResponse::json({{"twice", true}}));  // ignored
  }).join();
  auto answer = raw.read_answer();
  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(answer.body, R"({"ok":true})");
  EXPECT_EQ(stop_done.wait_for(5s), std::future_status::ready);
}

TEST_F(HttpServerTest, ADeferredRouteThatDropsOrThrowsIsAnswered500AndKeepsTheConnection) {
  Router router;
  // Destroying the last responder without a call is what produces the 500; otherwise the client
  // would wait for an answer nobody can give any more.
  router.post_deferred("/drop", [](const ServerRequest&, http::Responder) {});
  router.post_deferred("/throw", [](const ServerRequest&, http::Responder) {
    throw std::runtime_error("handler broke");
  });
  // The answer has already been given, so the later exception must not replace it with a 500.
  router.post_deferred("/answer-then-throw", [](const ServerRequest&, http::Responder respond) {
    respond(ServerResponse::json({{"ok", true}}));
    throw std::runtime_error("late failure");
  });
  start(std::move(router));
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/drop", 500, R"({"error":"internal error","ok":false})"},
      {"/throw", 500, R"({"error":"internal error","ok":false})"},
      {"/answer-then-throw", 200, R"({"ok":true})"},
  };
  // All three requests share one connection, so each answer also proves that the failure before it
  // did not close it. A doubled 500 for "/throw" would be read as the answer to the next request
  // and fail there.
  RawClient raw(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    raw.send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    auto answer = raw.read_answer();
    EXPECT_EQ(answer.status(), c.status);
    EXPECT_EQ(answer.body, c.body);
  }
}

// Connections that end while the stop walks the sessions must not stall the stop: a session
// whose last reference the stop itself drops ends inside that walk.
TEST(HttpServerStopRace, ConnectionsEndingDuringTheStop) {
  for (int round = 0; round < 20; ++round) {
    // Each round needs its own io_context: after stop(), run() returns at once until the context
    // is restarted.
    boost::asio::io_context ioc;
    auto work = boost::asio::make_work_guard(ioc);
    auto server = http::Server::bind(ioc, "127.0.0.1", 0);
    // Checked before any thread is started, because leaving the test with joinable threads would
    // terminate the process.
    ASSERT_TRUE(server) << server.error();
    server->serve(health_router());
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&ioc] { ioc.run(); });
    // Held by pointer, since a RawClient owns its descriptor and must not be copied when the
    // vector grows.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 30; ++i) {
      clients.push_back(std::make_unique<RawClient>(server->port()));
      // "Connection: close" makes the server end each session after its answer, so sessions finish
      // on their own while the stop goes through them.
      clients.back()->send("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    server->stop([done] { done->set_value(); });
    // Closes the client ends while the stop is under way, which adds disconnects from the other
    // side to the sessions already ending.
    clients.clear();
    EXPECT_EQ(ended.wait_for(5s), std::future_status::ready) << "round " << round;
    work.reset();
    ioc.stop();
    for (auto& t : threads) t.join();
  }
}

}  // namespace
}  // namespace zoplin::test
