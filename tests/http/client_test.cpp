// The HTTP client against a scripted loopback server: caps, time-outs, redirects and the error
// texts that tell the failures apart.
#include "http/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"

namespace zoplin::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Small enough that the tests can send exactly the cap and one byte more.
constexpr std::size_t kCap = 1000;

// Generous by default: on a loaded machine or under the sanitizers a loopback TLS handshake alone
// can take seconds. The time-out tests pass their own.
http::Client make_client(std::chrono::milliseconds connect = 10s,
                         std::chrono::milliseconds total = 20s) {
  // The braces fill connect time-out, total time-out and body cap in that order; swapping the
  // first two would compile unnoticed.
  auto client = http::Client::create({connect, total, kCap});
  // A helper that returns a value cannot use ASSERT, so it throws, and gtest reports the exception
  // as a failure of the running test.
  if (!client) throw std::runtime_error(client.error());
  return std::move(*client);
}

// Turns an unexpected success into a text that matches no expected error, so the comparison fails
// and shows the status instead of reading an error that is not there.
std::string error_of(const Result<http::Response>& r) {
  return r ? "no error, status " + std::to_string(r->status) : r.error();
}

// gzip of 5000 'a' bytes (41 bytes on the wire) and of "hello, gzip".
const std::string kGzipBomb(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xac\xeb\x5f"
    "\xc2\x14\x7e\x40\x01\x00\x00\x00\x00\x6f\x03\x76\x59\xf4\x4c\x88\x13\x00\x00",
    41);
// The length is passed because the data contains zero bytes, at which a string built from the bare
// literal would end.
const std::string kGzipHello(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\x00"
    "\x00\x4a\x9b\xb1\x5c\x0b\x00\x00\x00",
    31);

TEST(HttpStatusTest, ReasonPhrases) {
  // The wording is pinned exactly, with 203 written without a hyphen. A code that has no phrase
  // here, such as 103 or 299, still gives its number followed by the placeholder.
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {203, "203 Non Authoritative Information"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {103, "103 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text) << code;
}

TEST(HttpClientTest, GetReturnsStatusHeadersAndBody) {
  LoopbackServer server([](const LoopbackRequest&) {
    // A 404 is an answer like any other: the call succeeds and the caller reads the status. Errors
    // are kept for exchanges that fail.
    Reply r = Reply::json(404, R"({"error":"nope"})");
    r.headers.push_back({"X-Empty", ""});
    return r;
  });
  auto client = make_client();
  auto r = client.get(server.url("/thing?a=1"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, R"({"error":"nope"})");
  EXPECT_EQ(http::find_header(r->headers, "content-type"), "application/json");
  // A header sent with no value is found as an empty string, while one never sent gives nullopt.
  // It is also found although the server wrote the name as X-Empty.
  EXPECT_EQ(http::find_header(r->headers, "x-empty"), "");
  EXPECT_EQ(http::find_header(r->headers, "x-absent"), std::nullopt);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/thing?a=1");
}

TEST(HttpClientTest, PostSendsHeadersInOrderAndALargeBodyWithoutExpect) {
  LoopbackServer server([](const LoopbackRequest&) { return Reply::json(200, "{}"); });
  auto client = make_client();
  // For a body this large a client may announce it with Expect: 100-continue and wait for the
  // go-ahead; the check below shows that none is sent.
  const std::string body(2 * 1024 * 1024, 'b');
  auto r = client.post(server.url("/generate"), body,
                       {{"x-zoplin-device", "dev-1"},
                        {"x-title", "Zoplin"},
                        {"x-blank", ""},
                        {"content-type", "application/json"}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  const auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, body);
  EXPECT_EQ(req.header("expect"), std::nullopt);
  // A header with an empty value must reach the server, not be dropped.
  EXPECT_EQ(req.header("x-blank"), "");
  // The client adds headers of its own, so only those passed in are collected before their order
  // is compared.
  std::vector<std::string> ours;
  for (const auto& h : req.headers)
    if (h.name.starts_with("x-") || h.name == "content-type") ours.push_back(h.name);
  EXPECT_THAT(ours,
              ::testing::ElementsAre("x-zoplin-device", "x-title", "x-blank", "content-type"));
}

TEST(HttpClientTest, ReusedClientCarriesNothingOverFromThePreviousRequest) {
  LoopbackServer server([](const LoopbackRequest&) { return Reply::text(200, "ok"); });
  auto client = make_client();
  // The method, the body and the extra header are all things a reused client could carry into the
  // next request; the GET after it must show none of them.
  ASSERT_TRUE(client.post(server.url("/a"), "payload", {{"x-one", "1"}}));
  ASSERT_TRUE(client.get(server.url("/b")));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].header("x-one"), std::nullopt);
  // Reuse matters to the test too: the two requests share one client and one connection, where
  // state could linger.
  EXPECT_EQ(server.connections(), 1) << "the second request should reuse the connection";
}

TEST(HttpClientTest, ResponseBodyCap) {
  // Nothing declares the total here, so the cap has to be enforced while reading. 1000 bytes go
  // out as 300, 300, 300 and 100; with 1001 the last chunk has 101 and crosses it.
  auto chunked = [](std::size_t n) {
    Reply r = Reply::sized(n);
    r.chunked = true;
    r.chunk_size = 300;
    return r;
  };
  // Without a length or chunks the body ends when the server closes, so again the client can only
  // count what arrives.
  auto close_delimited = [](std::size_t n) {
    Reply r = Reply::sized(n);
    r.omit_length = true;
    return r;
  };
  // The cap applies to the decoded bytes: the 41 on the wire are far below 1000, but they unpack
  // to 5000 and must be refused.
  auto gzip = [](const std::string& bytes) {
    Reply r = Reply::text(200, bytes);
    r.headers.push_back({"Content-Encoding", "gzip"});
    return r;
  };
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> body;  // nothing: refused as too large
  };
  const Case cases[] = {
      {"declared, exactly the cap", Reply::sized(kCap), std::string(kCap, 'x')},
      {"declared, one byte over", Reply::sized(kCap + 1), std::nullopt},
      {"chunked, exactly the cap", chunked(kCap), std::string(kCap, 'x')},
      {"chunked, one byte over", chunked(kCap + 1), std::nullopt},
      {"no length, one byte over", close_delimited(kCap + 1), std::nullopt},
      {"gzip decoding past the cap", gzip(kGzipBomb), std::nullopt},
      {"gzip within the cap", gzip(kGzipHello), "hello, gzip"},
  };
  for (const auto& c : cases) {
    // The handler refers to the case of this pass, so the server is made and destroyed inside the
    // loop body.
    LoopbackServer server([&](const LoopbackRequest&) { return c.reply; });
    auto client = make_client();
    auto r = client.get(server.url());
    if (c.body) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->body, *c.body) << c.name;
    } else {
      EXPECT_EQ(error_of(r), "network: response body too large") << c.name;
    }
  }
}

TEST(HttpClientTest, DeclaredLengthOverTheCapIsRefusedBeforeTheBodyIsRead) {
  // The server declares a huge body and then sends nothing: a client that started reading would
  // end in a time-out instead.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n";
  LoopbackServer server([&](const LoopbackRequest&) {
    // The reply sends the raw head in full, since fault_after is its length, and only then hangs.
    Reply r = Reply::hang();
    r.raw = head;
    r.fault_after = head.size();
    return r;
  });
  // Reading on would end after 5 s with the text of a time-out, so the exact error below tells the
  // two behaviours apart.
  auto client = make_client(2s, 5s);
  EXPECT_EQ(error_of(client.get(server.url())), "network: response body too large");
}

// A listener whose accept queue is full, so a further connect is never answered.
class FullBacklog {
 public:
  // Binds to port 0 for a free port, listens with the smallest backlog and then fills the queue,
  // which nobody accepts from. When the constructor returns, a further connect gets no reply.
  FullBacklog() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Linux still queues one connection for a backlog of 0. The first filler takes that place and
    // the second finds the queue full.
    for (int& filler : fillers_) {
      // Non-blocking, because the connect that meets the full queue would otherwise hold up the
      // constructor.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  // The fillers stay open until here, since the queue has to be full for as long as a test uses
  // the port.
  ~FullBacklog() {
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int fillers_[2] = {-1, -1};
  std::uint16_t port_ = 0;
};

TEST(HttpClientTest, TimeOutsNameTheirPhase) {
  FullBacklog backlog;
  // 500 bytes are declared and the four of "half" are sent, so the client is left waiting in the
  // middle of the body.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nhalf";
  LoopbackServer server([&](const LoopbackRequest& req) {
    if (req.target == "/hang") return Reply::hang();
    Reply r = Reply::hang();
    r.raw = head;
    r.fault_after = head.size();
    return r;
  });
  struct Case {
    const char* name;
    std::string url;
    const char* prefix;
  };
  const Case cases[] = {
      {"connect never answered", "http://127.0.0.1:" + std::to_string(backlog.port()) + "/",
       "network: connect timed out: "},
      {"no answer", server.url("/hang"), "network: timed out: "},
      {"body stalls", server.url("/stall"), "network: timed out: "},
  };
  for (const auto& c : cases) {
    // The connect limit is the shorter one, so a connect without answer ends at 300 ms under its
    // own name. The other two cases connect at once and run into the total of 600 ms.
    auto client = make_client(300ms, 600ms);
    EXPECT_THAT(error_of(client.get(c.url)), StartsWith(c.prefix)) << c.name;
  }
}

TEST(HttpClientTest, BrokenAnswers) {
  LoopbackServer server([](const LoopbackRequest& req) {
    // Here the connection closes before a single byte of the answer, which must read differently
    // from one cut off in the body.
    if (req.target == "/drop") return Reply::drop();
    Reply r = Reply::drop();
    // Declares 100 bytes and sends 10 before closing. Without the length check the short body
    // would pass for a complete one.
    r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b";
    r.fault_after = r.raw->size();
    return r;
  });
  auto client = make_client();
  EXPECT_EQ(error_of(client.get(server.url("/drop"))), "network: empty reply from server");
  EXPECT_EQ(error_of(client.get(server.url("/truncated"))),
            "network: connection closed before the body was complete");
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAllowedAndAtMostFive) {
  // "/hops/N" redirects N more times, then answers "end".
  LoopbackServer server([](const LoopbackRequest& req) {
    // A redirect must not lead to another kind of protocol: following the one to file: would read
    // from the local disk at a server's word.
    if (req.target == "/ftp") return Reply::redirect(302, "ftp://127.0.0.1/file");
    if (req.target == "/file") return Reply::redirect(302, "file:///etc/passwd");
    // Skips the six characters of "/hops/", so "/hops/5" gives 5. The paths /ftp and /file have to
    // be answered before this, as they hold no number.
    int left = std::stoi(req.target.substr(6));
    if (left == 0) return Reply::text(200, "end");
    // The location is a path without a host, so the client has to resolve it against the address
    // it has just asked.
    Reply r = Reply::redirect(302, "/hops/" + std::to_string(left - 1));
    r.headers.push_back({"X-Hop", "yes"});
    return r;
  });
  auto client = make_client();
  // The last field of the request allows redirects; get() leaves them alone, as the end of this
  // test shows.
  auto follow = [&](const std::string& path) {
    return client.send({"GET", server.url(path), {}, {}, true});
  };

  // Five redirects lead from /hops/5 to /hops/0, six requests in all, which is the longest chain
  // still followed.
  auto five = follow("/hops/5");
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->status, 200);
  EXPECT_EQ(five->body, "end");
  // The redirects carried X-Hop and the final answer does not, so headers of earlier answers must
  // not be mixed into the result.
  EXPECT_EQ(http::find_header(five->headers, "x-hop"), std::nullopt);

  // One more hop needs a sixth redirect, and the result is an error instead of the last 302.
  EXPECT_EQ(error_of(follow("/hops/6")), "network: too many redirects");
  EXPECT_THAT(error_of(follow("/ftp")), StartsWith("network: unsupported protocol: "));
  EXPECT_THAT(error_of(follow("/file")), StartsWith("network: unsupported protocol: "));

  // Not following is no failure: the caller gets the 302 itself, with the location to act on.
  auto held = client.get(server.url("/hops/1"));
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->status, 302);
  EXPECT_EQ(http::find_header(held->headers, "location"), "/hops/0");
}

TEST(HttpClientTest, RequestsRefusedBeforeAnyConnection) {
  auto client = make_client();
  // Nothing listens on this port, so a request that got as far as connecting would fail with the
  // text for a failed connection and miss its expected prefix.
  const std::string port = std::to_string(closed_port());
  struct Case {
    http::Request request;
    const char* prefix;
  };
  // Port 99999 is above the highest possible, 65535. The line break inside the value of x-a would
  // begin a second header, x-b, on the wire. PUT fails for its method although its address is well
  // formed.
  const Case cases[] = {
      {{"GET", "ftp://127.0.0.1:" + port + "/", {}, {}, false}, "network: unsupported protocol: "},
      {{"GET", "file:///etc/hostname", {}, {}, false}, "network: unsupported protocol: "},
      {{"GET", "http://127.0.0.1:99999/", {}, {}, false}, "network: bad url: "},
      {{"GET", "http://127.0.0.1:" + port + "/", {{"x-a", "1\r\nx-b: 2"}}, {}, false},
       "network: bad header"},
      {{"PUT", "http://127.0.0.1:" + port + "/", {}, {}, false}, "network: unsupported method"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(error_of(client.send(c.request)), StartsWith(c.prefix)) << c.request.url;
}

TEST(HttpClientTest, RefusedPortIsAConnectionFailure) {
  auto client = make_client();
  auto r = client.get("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
  EXPECT_THAT(error_of(r), StartsWith("network: connection failed: "));
}

TEST(HttpClientTest, UnresolvableNameIsADnsFailure) {
  // .invalid never resolves (RFC 2606); the short connect time-out bounds a slow resolver.
  auto client = make_client(2s, 3s);
  auto r = client.get("http://zoplin-test.invalid/");
  EXPECT_THAT(error_of(r), StartsWith("network: dns lookup failed: "));
}

TEST(HttpClientTest, SelfSignedCertificateIsRejected) {
  LoopbackServer server([](const LoopbackRequest&) { return Reply::text(200, "secret"); },
                        self_signed_identity());
  auto client = make_client();
  auto r = client.get(server.url());
  EXPECT_THAT(error_of(r), StartsWith("network: certificate verification failed: "));
  // The handshake fails before anything is sent, so the server never sees the request's path or
  // headers.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zoplin::test
