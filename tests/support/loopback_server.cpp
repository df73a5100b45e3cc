// The scripted loopback server: blocking sockets, a thread per connection, OpenSSL for TLS.
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "util/text.hpp"

namespace zoplin::test {
namespace {

// Serves scripted HTTP replies over blocking sockets. The constructor opens the listener and
// starts an accept thread, which gives each connection a thread of its own. That thread reads a
// request, records it, asks the script for a reply, encodes and writes it, and repeats until the
// client, the reply or stop() ends the loop. One mutex guards the records, the open descriptors
// and the stopping flag, but the script runs outside it, so state shared between connections needs
// its own lock. stop() shuts the descriptors down to wake blocked threads, then joins them.
constexpr std::size_t kMaxHead = 64 * 1024;

int listen_loopback(int backlog, std::uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("loopback: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in the zeroed address is 0, so the kernel picks a free one; getsockname() then reads
  // it back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("loopback: bind failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

int listen_unix(int backlog, const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("loopback: socket failed");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof addr.sun_path) throw std::runtime_error("loopback: path too long");
  // The zeroed sun_path supplies the terminating null, for which the size check leaves room.
  std::memcpy(addr.sun_path, name.data(), name.size());
  ::unlink(name.c_str());  // a socket an earlier server left
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("loopback: bind failed");
  }
  return fd;
}

// Turns a C free function into a stateless deleter, so the OpenSSL objects below are freed on an
// exception too.
template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;

// The BIO keeps ownership of its buffer, so the bytes are copied out by length while it is alive.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Raw bytes win over all other fields; chunked framing comes next and ignores both length
// settings.
std::string encode(const Reply& r) {
  if (r.raw) return *r.raw;
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, http::reason_phrase(r.status));
  for (const auto& h : r.headers) out += fmt::format("{}: {}\r\n", h.name, h.value);
  if (r.chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // A 10-byte body with chunk_size 4 goes out as pieces of 4, 4 and 2 bytes, each after its size
    // in hex, then the zero chunk. chunk_size is the loop's step, so it must be above zero.
    for (std::size_t at = 0; at < r.body.size(); at += r.chunk_size) {
      auto piece = std::string_view(r.body).substr(at, r.chunk_size);
      out += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    return out + "0\r\n\r\n";
  }
  // A declared_length of 100 over a 10-byte body is sent as it stands, leaving the client waiting
  // for 90 bytes.
  if (!r.omit_length)
    out += fmt::format("Content-Length: {}\r\n", r.declared_length.value_or(r.body.size()));
  if (r.close || r.omit_length) out += "Connection: close\r\n";
  return out + "\r\n" + r.body;
}

}  // namespace

Reply Reply::text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

Reply Reply::json(int status, std::string body) {
  Reply r = text(status, std::move(body));
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

Reply Reply::sized(std::size_t bytes) { return text(200, std::string(bytes, 'x')); }

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

Reply Reply::hang() {
  Reply r;
  r.fault = Fault::hang;
  return r;
}

Reply Reply::drop() {
  Reply r;
  r.fault = Fault::close;
  return r;
}

TlsIdentity self_signed_identity() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  if (!key || !cert) throw std::runtime_error("tls: key generation failed");
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert.get(), name);
  // Named for both ways of writing the loopback host, so a client given it as its CA accepts it.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  char san[] = "DNS:localhost,IP:127.0.0.1";
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san)) {
    // X509_add_ext() stores a copy, so the extension made here must still be freed.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the fields and the extension set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("tls: signing failed");
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(cert_bio.get(), cert.get());
  PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

// One accepted connection, plain or wrapped in TLS.
struct LoopbackServer::Conn {
  int fd;
  SSL* ssl = nullptr;
  std::string pending;  // bytes read past the last request

  // Frees the TLS state only; serve() owns the descriptor and closes it after this connection's
  // last use.
  ~Conn() {
    if (ssl) SSL_free(ssl);
  }
  long read_some(char* buf, std::size_t n) {
    if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
    return ::recv(fd, buf, n, 0);
  }
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // One call may take only part of the data, hence the loop. MSG_NOSIGNAL makes a send to a
      // closed peer return an error instead of raising SIGPIPE.
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until `pending` holds at least `n` bytes; false on end of stream.
  bool fill(std::size_t n) {
    char buf[16 * 1024];
    while (pending.size() < n) {
      long got = read_some(buf, sizeof buf);
      if (got <= 0) return false;
      pending.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }
  std::optional<LoopbackRequest> read_request() {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Asking for one byte more than is held forces at least one read. The limit is checked
      // before reading, so the buffer can pass it by up to one 16 KiB read.
      if (pending.size() > kMaxHead || !fill(pending.size() + 1)) return std::nullopt;
    }
    std::string_view head(pending.data(), end);
    LoopbackRequest req;
    auto line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    // When no first space was found, sp1 + 1 wraps to 0, which is still a valid search start; the
    // check below then rejects the line.
    auto sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (line_end != std::string_view::npos) {
      auto start = line_end + 2;
      line_end = head.find("\r\n", start);
      auto line =
          head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      req.headers.push_back({std::string(line.substr(0, colon)),
                             std::string(util::text::trim(line.substr(colon + 1)))});
    }
    // What remains is the start of the body, or of a next request the client sent early.
    pending.erase(0, end + 4);
    std::size_t length = 0;
    if (auto cl = req.header("content-length")) {
      auto v = util::text::trim(*cl);
      // A length that does not parse leaves the value at 0, so the body is then taken as empty.
      std::from_chars(v.data(), v.data() + v.size(), length);
    }
    if (!fill(length)) return std::nullopt;
    req.body = pending.substr(0, length);
    pending.erase(0, length);
    return req;
  }
};

LoopbackServer::LoopbackServer(Script script, std::optional<TlsIdentity> tls)
    : script_(std::move(script)) {
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    tls_ctx_ = ctx;
    BioPtr cert_bio(BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size())));
    BioPtr key_bio(BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size())));
    X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    PkeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    // The context takes its own references to both, so the local owners may release theirs when
    // this block ends.
    if (!cert || !key || SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key.get()) != 1)
      throw std::runtime_error("loopback: bad tls identity");
  }
  // The listener must be open before the thread starts, since accept_loop() reads listen_fd_
  // without the lock.
  listen_fd_ = listen_loopback(64, &port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::LoopbackServer(Script script, const std::filesystem::path& socket)
    : script_(std::move(script)) {
  listen_fd_ = listen_unix(64, socket);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stop();
  // Freed only after stop() has joined the threads that create connections from it.
  if (tls_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_ctx_));
}

std::string LoopbackServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ctx_ ? "https" : "http", port_, path);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard g(mutex_);
  return requests_;
}

int LoopbackServer::connections() const {
  std::lock_guard g(mutex_);
  return connections_;
}

void LoopbackServer::stop() {
  {
    std::lock_guard g(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // shutdown() wakes a thread blocked in accept() or recv() on that descriptor.
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  // The acceptor is the only thread that adds to threads_, so once it is joined the list is final
  // and can be walked without the lock.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

// Returns true when the full delay has passed; the predicate keeps a spurious wakeup from ending
// it early.
bool LoopbackServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackServer::hang_until_stop() {
  std::unique_lock lock(mutex_);
  stop_cv_.wait(lock, [this] { return stopping_; });
}

void LoopbackServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard g(mutex_);
    // Checked under the lock stop() takes, so a connection accepted just as stopping begins is
    // closed here rather than left out of the shutdown loop.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_fds_.push_back(fd);
    ++connections_;
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  Conn conn{fd, nullptr, {}};
  auto* ctx = static_cast<SSL_CTX*>(tls_ctx_);
  bool alive = true;
  if (ctx) {
    conn.ssl = SSL_new(ctx);
    SSL_set_fd(conn.ssl, fd);
    // A client that rejects the certificate ends the handshake here.
    alive = SSL_accept(conn.ssl) == 1;
  }
  while (alive) {
    auto req = conn.read_request();
    if (!req) break;
    {
      std::lock_guard g(mutex_);
      requests_.push_back(*req);
    }
    Reply reply = script_(*req);
    if (reply.delay.count() > 0 && !wait_or_stop(reply.delay)) break;
    std::string bytes = encode(reply);
    // The first fault_after bytes still go out: 0 sends nothing, 20 cuts the answer after 20
    // bytes, and a value past the end sends it whole.
    if (reply.fault != Reply::Fault::none) {
      conn.write_all(std::string_view(bytes).substr(0, reply.fault_after));
      if (reply.fault == Reply::Fault::hang) hang_until_stop();
      break;
    }
    auto connection = req->header("connection");
    // The connection serves another request only if the write succeeded and neither side asked to
    // close; with omit_length, closing is what marks the end of the body.
    alive = conn.write_all(bytes) && !reply.close && !reply.omit_length &&
            !(connection && *connection == "close");
  }
  if (conn.ssl) SSL_shutdown(conn.ssl);
  // Removing and closing the descriptor under one lock keeps stop() from shutting down a number
  // the system has since reused.
  std::lock_guard g(mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

// Nothing reserves the port after the close, so another socket may take it later.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  ::close(listen_loopback(1, &port));
  return port;
}

}  // namespace zoplin::test
