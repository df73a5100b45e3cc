// Starting and draining the service.
#include "service/service.hpp"

#include <future>
#include <optional>

#include <fmt/format.h>

#include "http/server.hpp"
#include "runtime/runtime.hpp"
#include "service/gate.hpp"
#include "service/redis_devices.hpp"
#include "service/routes.hpp"
#include "service/sqlite_devices.hpp"
#include "service/tls_front.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

// Builds a running service from its configuration and takes it down again. Starting fills in the
// parts the caller left out, binds the HTTP server, puts the TLS front before it when a
// certificate is configured, and only then hands the routes to the server. The handlers keep raw
// pointers into one heap-allocated Impl, which therefore has to outlive the server. Draining goes
// from the outside in: front, server, relayed answers, then threads.
constexpr int kDownloadsAtOnce = 4;
// An answer relayed by the TLS front after the server has closed still needs to reach the client.
constexpr std::chrono::seconds kRelayGrace{5};

http::ServerOptions server_options() {
  http::ServerOptions options;
  options.body_limit = 512 * 1024;  // a request of 20 avoided fronts and its prompts is far less
  options.read_timeout = std::chrono::seconds(15);
  options.stop_grace = std::chrono::seconds(1);
  return options;
}

// Redis is used when it is configured, otherwise the SQLite file at config.state. The error is
// prefixed with the setting to look at.
Result<std::shared_ptr<DeviceCounters>> open_devices(const Config& config) {
  const Quota quota = config.limits.quota();
  if (config.limits.redis) {
    auto store = RedisDevices::open(*config.limits.redis, quota);
    if (!store) return Err{fmt::format("limits.store: {}", store.error())};
    return std::shared_ptr<DeviceCounters>(std::move(*store));
  }
  auto store = SqliteDevices::open(config.state, quota);
  if (!store) return Err{fmt::format("state {}: {}", config.state.string(), store.error())};
  return std::shared_ptr<DeviceCounters>(std::move(*store));
}

}  // namespace

// Member order matters: `config` is initialized before `upstream_gate`, which reads its
// concurrency from the member because the constructor's argument has been moved from by then.
struct Service::Impl {
  Config config;
  std::shared_ptr<Upstream> upstream;
  std::shared_ptr<DeviceCounters> devices;
  const util::Clock* clock;
  Gate upstream_gate;
  Gate download_gate{kDownloadsAtOnce};
  std::unique_ptr<runtime::Runtime> runtime;
  std::optional<http::Server> server;
  std::unique_ptr<TlsFront> front;
  AddressRules addresses;
  bool drained = false;

  Impl(Config c, Parts parts)
      : config(std::move(c)),
        upstream(std::move(parts.upstream)),
        devices(std::move(parts.devices)),
        clock(parts.clock),
        upstream_gate(config.upstream.concurrency) {}
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Service>> Service::start(Config config, Parts parts) {
  if (!parts.upstream) parts.upstream = std::make_shared<HttpUpstream>(config.upstream);
  if (!parts.devices) {
    // Has to come before `config` is moved into the Impl below.
    TRY_ASSIGN(parts.devices, open_devices(config));
  }
  if (parts.clock == nullptr) {
    // Static because the service keeps only a pointer to its clock.
    static const util::SystemClock kSystem;
    parts.clock = &kSystem;
  }
  auto impl = std::make_unique<Impl>(std::move(config), std::move(parts));
  // From here on the configuration is read through the Impl, as the parameter has been moved from.
  // The reference survives the move of `impl` below, since the Impl itself stays where it is.
  const Config& c = impl->config;
  // Each upstream request holds a server thread for its length; the extra threads keep the quick
  // routes answering while every upstream slot is taken.
  impl->runtime = std::make_unique<runtime::Runtime>(
      runtime::RuntimeOptions{.io_threads = c.thread_count(), .blocking_threads = 1});
  const bool tls = c.tls.has_value();
  // Behind TLS the plain server listens on loopback only, at port 0 so that the system picks a
  // free one. The front is started afterwards because it needs that port.
  auto server = http::Server::bind(impl->runtime->io(), tls ? "127.0.0.1" : c.listen.address,
                                   tls ? 0 : c.listen.port, server_options());
  if (!server)
    return Err{fmt::format("listen {}:{}: {}", c.listen.address, c.listen.port, server.error())};
  impl->server.emplace(std::move(*server));
  if (tls) {
    TRY_ASSIGN(impl->front,
               TlsFront::start(impl->runtime->io(), c.listen, *c.tls, impl->server->port()));
  }
  impl->addresses.trusted_proxies = c.limits.trusted_proxies;
  if (impl->front) {
    // The raw pointer holds because drain destroys the server, whose handlers call this, before
    // the front.
    impl->addresses.relayed = [front = impl->front.get()](std::uint16_t port) {
      return front->client_of(port);
    };
  }
  RouteContext context{&impl->config,        impl->devices.get(),  impl->upstream.get(),
                       &impl->upstream_gate, &impl->download_gate, impl->clock,
                       &impl->addresses};
  // Comes after the address rules are filled in, since a handler may read them from the first
  // request on.
  impl->server->serve(routes(context));
  auto service = std::unique_ptr<Service>(new Service(std::move(impl)));
  util::log::infof("service", "listening on {}://{}:{}", tls ? "https" : "http", c.listen.address,
                   service->port());
  return service;
}

Service::~Service() { drain(); }

std::uint16_t Service::port() const {
  // With TLS the server's own port is the internal loopback one, so the front's is reported.
  return impl_->front ? impl_->front->port() : impl_->server->port();
}

void Service::drain() {
  if (impl_->drained) return;
  impl_->drained = true;
  if (impl_->front) impl_->front->stop();
  std::promise<void> stopped;
  // The callback refers to a local, which is valid because this thread waits for it. For the same
  // reason drain must not run on a thread that the server needs in order to stop.
  impl_->server->stop([&stopped] { stopped.set_value(); });
  stopped.get_future().wait();
  if (impl_->front && !impl_->front->wait_idle(kRelayGrace))
    util::log::error("service", "tls connections still open at shutdown");
  // The server goes first, as its address lookup points into the front; the runtime goes last, as
  // both were started on its io.
  impl_->server.reset();
  impl_->front.reset();
  impl_->runtime->shutdown();
  util::log::info("service", "stopped");
}

}  // namespace zoplin::service
