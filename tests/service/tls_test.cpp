// TLS served directly: a client that trusts the test certificate (and checks the host name) gets
// answers over it, the connection ends with a close notify, and bad certificate files stop the
// start.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "service/service_fixture.hpp"
#include "support/loopback_server.hpp"

namespace zoplin::test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts the service with a freshly made certificate and talks to it through a hand-written TLS
// client, which shows the raw answer and the way the stream ended. Each test puts the certificate
// and key into files, names them in the configuration and starts the service from it. The files
// live in a temporary directory, so this struct must outlast the start. The last two tests cover
// refusals: plain HTTP on the TLS port, and certificate files that cannot be used.
struct TlsFiles {
  TempDir dir;
  TlsIdentity identity = self_signed_identity();
  service::TlsFiles files{dir.path() / "cert.pem", dir.path() / "key.pem"};
  TlsFiles() {
    write_file(files.cert, identity.cert_pem);
    write_file(files.key, identity.key_pem);
  }
};

// One request over a verified TLS connection (from `source`, an address of the loopback network);
// the raw answer and how the stream ended.
std::pair<std::string, boost::system::error_code> tls_exchange(
    const std::string& pem, std::uint16_t port, const std::string& request,
    const std::string& source = "127.0.0.1") {
  asio::io_context ioc;
  ssl::context context(ssl::context::tls_client);
  // No other authority is loaded, so the handshake succeeds only if the service presents a
  // certificate that this one vouches for.
  context.add_certificate_authority(asio::buffer(pem));
  context.set_verify_mode(ssl::verify_peer);
  ssl::stream<tcp::socket> stream(ioc, context);
  // The connection goes to a numeric address, so the name to check has to be given here.
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  stream.lowest_layer().open(tcp::v4());
  // Binding before the connect sets the address the service sees as its peer; port 0 leaves the
  // port to the system.
  stream.lowest_layer().bind({asio::ip::make_address(source), 0});
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  stream.handshake(ssl::stream_base::client);
  asio::write(stream, asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  // This reads until the stream ends, so requests must ask for "Connection: close". The error code
  // tells a proper TLS close (eof) from a connection that was just cut.
  asio::read(stream, asio::dynamic_buffer(answer), ec);
  return {answer, ec};
}

TEST(ServiceTls, TheFrontPassesOnTheClientsAddressForItsLimits) {
  TlsFiles tls;
  auto config = service_config({});
  config.tls = tls.files;
  config.limits.launch_per_address_per_hour = 1;
  ServiceFixture s(config);
  auto status_from = [&](const std::string& source) {
    auto [answer, end] = tls_exchange(tls.identity.cert_pem, s.service().port(),
                                      "POST /launch HTTP/1.1\r\nHost: localhost\r\n"
                                      "x-zoplin-device: d\r\nx-zoplin-version: 0.1.12\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n",
                                      source);
    // Twelve characters hold the protocol and the status, as in "HTTP/1.1 204".
    return answer.substr(0, 12);
  };
  EXPECT_EQ(status_from("127.0.0.2"), "HTTP/1.1 204");
  EXPECT_EQ(status_from("127.0.0.2"), "HTTP/1.1 429");
  // A second address still has its own allowance. If the launches were counted under one shared
  // address, this third one would get 429 as well.
  EXPECT_EQ(status_from("127.0.0.3"), "HTTP/1.1 204");
}

TEST(ServiceTls, AnswersOverTlsAndClosesWithACloseNotify) {
  TlsFiles tls;
  auto config = service_config({});
  config.tls = tls.files;
  ServiceFixture s(config);
  auto [health, end] = tls_exchange(tls.identity.cert_pem, s.service().port(),
                                    "GET /healthz HTTP/1.1\r\nHost: localhost\r\n"
                                    "Connection: close\r\n\r\n");
  EXPECT_THAT(health, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(health, HasSubstr(R"({"status":"ok"})"));
  EXPECT_EQ(end, asio::error::eof);  // a clean TLS close, not a truncated stream

  const std::string body = util::jsonx::dump(generator::request_body(
      "google/gemini-2.5-flash-lite", db::CardKind::vocab, generator::GenParams{}, 5, {}));
  // Only the answer matters here; the close was checked on the first exchange.
  auto [generated, ignored] = tls_exchange(
      tls.identity.cert_pem, s.service().port(),
      fmt::format("POST /generate HTTP/1.1\r\nHost: localhost\r\nx-zoplin-device: d1\r\n"
                  "Content-Type: application/json\r\nContent-Length: {}\r\nConnection: close"
                  "\r\n\r\n{}",
                  body.size(), body));
  EXPECT_THAT(generated, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(generated, HasSubstr("card 1"));
}

TEST(ServiceTls, PlainHttpOnTheTlsPortGetsNoAnswer) {
  TlsFiles tls;
  auto config = service_config({});
  config.tls = tls.files;
  ServiceFixture s(config);
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  auto r = client->get(fmt::format("http://127.0.0.1:{}/healthz", s.service().port()));
  // Both a failed request and an answer with another status pass; only a 200 would show that plain
  // HTTP was served.
  EXPECT_FALSE(r && r->status == 200);
}

TEST(ServiceTls, UnreadableCertificateOrKeyStopsTheStart) {
  TlsFiles tls;
  TempDir other;
  write_file(other.path() / "garbage.pem", "not a certificate");
  struct Case {
    // Each case spoils one file and keeps the other good, so the start of the error tells which of
    // the two was refused.
    service::TlsFiles files;
    std::string error;
  } cases[] = {
      {{other.path() / "missing.pem", tls.files.key}, "tls certificate "},
      {{other.path() / "garbage.pem", tls.files.key}, "tls certificate "},
      {{tls.files.cert, other.path() / "garbage.pem"}, "tls key "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.cert.string() + " " + c.files.key.string());
    // The URL only fills in the configuration: the start is expected to fail, and the test sends
    // no request.
    auto config = service_config("http://127.0.0.1:9/generate");
    config.tls = c.files;
    auto devices = service::SqliteDevices::open_memory({});
    ASSERT_TRUE(devices);
    auto started = service::Service::start(config, {nullptr, std::move(*devices), nullptr});
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), StartsWith(c.error));
  }
}

}  // namespace
}  // namespace zoplin::test
