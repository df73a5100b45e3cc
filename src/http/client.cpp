// The libcurl wrapper: every request gets the same safe options, its own header and body sinks and
// an error text that names what failed.
#include "http/client.hpp"

#include <charconv>
#include <mutex>

#include <curl/curl.h>

#include "runtime/cancel.hpp"
#include "util/text.hpp"

namespace zoplin::http {
namespace {

// Runs curl_global_init once per process, before the first handle; its result is kept for every
// later client.
CURLcode global_init() {
  static CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What one transfer collects. The callbacks run inside curl_easy_perform on the caller's thread.
struct Transfer {
  std::size_t cap = 0;
  Headers headers;
  std::string body;
  std::size_t received = 0;  // body bytes so far, collected or handed to the sink
  const std::function<bool(std::string_view)>* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool too_large = false;
  bool failed = false;
  bool sink_failed = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  // Counted on decoded bytes, so a small compressed body cannot expand past the cap.
  if (len > t->cap - t->received) {
    t->too_large = true;
    return 0;
  }
  try {
    if (t->sink != nullptr) {
      if (!(*t->sink)(std::string_view(data, len))) {
        t->sink_failed = true;
        return 0;
      }
    } else {
      t->body.append(data, len);
    }
    t->received += len;
  } catch (...) {
    t->failed = true;
    return 0;
  }
  return len;
}

// A declared length over the cap ends the transfer before any body byte is read.
bool declares_too_much(const Headers& headers, std::size_t cap) {
  auto declared = find_header(headers, "content-length");
  if (!declared) return false;
  auto digits = util::text::trim(*declared);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc::result_out_of_range) return true;
  return ec == std::errc() && end == digits.data() + digits.size() && n > cap;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or a 100 Continue): only the last one's headers count.
      t->headers.clear();
    } else if (line.empty()) {
      if (declares_too_much(t->headers, t->cap)) {
        t->too_large = true;
        return 0;
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->headers.push_back({std::string(line.substr(0, colon)),
                            std::string(util::text::trim(line.substr(colon + 1)))});
    }
  } catch (...) {
    t->failed = true;
    return 0;
  }
  return len;
}

// Called about once a second while a transfer waits, more often while bytes flow.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  const auto* t = static_cast<const Transfer*>(user);
  return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

Result<Slist> header_list(const Headers& headers) {
  Slist list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  for (const auto& h : headers) {
    if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
        h.name.find(':') != std::string::npos)
      return Err{"network: bad header"};
    // curl drops "name:" with nothing after it; "name;" is how an empty value is sent.
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return Err{"network: out of memory"};
  }
  // An empty Expect stops curl from waiting for "100 Continue" before a large body.
  if (!append("Expect:")) return Err{"network: out of memory"};
  return list;
}

std::string describe(CURLcode rc, const char* errbuf, CURL* easy, const Transfer& t) {
  const std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  switch (rc) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return "network: response body too large";
      if (t.sink_failed) return "network: writing the body failed";
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      return "network: cancelled";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "network: dns lookup failed: " + detail;
    case CURLE_COULDNT_CONNECT:
      return "network: connection failed: " + detail;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
      return (connected == 0 ? "network: connect timed out: " : "network: timed out: ") + detail;
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      return "network: certificate verification failed: " + detail;
    case CURLE_SSL_CONNECT_ERROR:
      return "network: tls handshake failed: " + detail;
    case CURLE_TOO_MANY_REDIRECTS:
      return "network: too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "network: unsupported protocol: " + detail;
    case CURLE_URL_MALFORMAT:
      return "network: bad url: " + detail;
    case CURLE_GOT_NOTHING:
      return "network: empty reply from server";
    case CURLE_PARTIAL_FILE:
      return "network: connection closed before the body was complete";
    default:
      break;
  }
  return "network: " + detail;
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  std::unique_ptr<CURL, EasyDeleter> easy;
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const ClientOptions& Client::options() const { return impl_->options; }

Result<Client> Client::create(ClientOptions options) {
  if (CURLcode rc = global_init(); rc != CURLE_OK)
    return Err{std::string("network: curl initialisation failed: ") + curl_easy_strerror(rc)};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Err{"network: curl initialisation failed"};
  return Client(std::make_unique<Impl>(Impl{std::move(options), std::move(easy)}));
}

Result<Response> Client::send(const Request& request) {
  if (request.method != "GET" && request.method != "POST")
    return Err{"network: unsupported method " + request.method};
  TRY_ASSIGN(Slist headers, header_list(request.headers));

  CURL* easy = impl_->easy.get();
  // Reset so nothing of the previous request (method, body, headers) carries over; the connection
  // cache survives, so a second request to the same host can reuse the connection.
  curl_easy_reset(easy);
  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.cap = impl_->options.max_body_bytes;
  if (request.body_sink) transfer.sink = &request.body_sink;
  transfer.cancel = request.cancel;
  if (transfer.cancel == nullptr)
    if (const runtime::CancelSignal* pool = runtime::current_cancel())
      transfer.cancel = &pool->flag();
  // Raised before the request starts (a task that began as shutdown did): no connection at all.
  if (transfer.cancel != nullptr && transfer.cancel->load()) return Err{"network: cancelled"};
  const ClientOptions& options = impl_->options;
  const char* protocols = options.https_only ? "https" : "http,https";

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_URL, request.url.c_str());
  // Time-outs must not use SIGALRM: requests run on worker threads.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->options.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->options.total_timeout.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
  if (options.low_speed_time.count() > 0) {
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  }
  if (transfer.cancel != nullptr) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &transfer);
  }
  set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (rc != CURLE_OK)
    return Err{std::string("network: request setup failed: ") + curl_easy_strerror(rc)};

  rc = curl_easy_perform(easy);
  // The handle must not keep pointers into this frame once the call returns.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (transfer.failed) return Err{"network: out of memory"};
  if (rc != CURLE_OK) return Err{describe(rc, errbuf, easy, transfer)};

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return Response{static_cast<int>(status), std::move(transfer.headers), std::move(transfer.body)};
}

Result<Response> Client::get(std::string url, Headers headers) {
  Request request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return send(request);
}

Result<Response> Client::post(std::string url, std::string body, Headers headers) {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return send(request);
}

}  // namespace zoplin::http
