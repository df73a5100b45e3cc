// Load on the HTTP server as the agents' hooks make it: a trivial JSON route, one request per
// connection, at 1, 8 and 64 concurrent connections. Two shapes: a closed loop (each connection
// starts the next request as soon as its answer is in: the throughput) and bursts (all the
// connections fire together, the next burst starts when the last answer is in: the latency of 64
// hooks arriving at once). Counters: requests per second and latency percentiles, connect to last
// byte.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "http/server.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequest =
    "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The server under test on two threads, as the runtime's small pool runs it.
struct ServerUnderTest {
  asio::io_context ioc;
  std::optional<zoplin::http::Server> server;
  std::vector<std::thread> threads;
  ServerUnderTest() {
    auto bound = zoplin::http::Server::bind(ioc, "127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error());
    server.emplace(std::move(*bound));
    zoplin::http::Router router;
    router.get("/health", [](const zoplin::http::ServerRequest&) {
      return zoplin::http::ServerResponse::json({{"status", "ok"}, {"version", "0.1.0"}});
    });
    server->serve(std::move(router));
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  ~ServerUnderTest() {
    std::atomic<bool> done{false};
    server->stop([&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ioc.stop();
    for (auto& t : threads) t.join();
  }
};

struct Load {
  bool bursts = false;
  int connections = 0;
  std::atomic<int> in_burst{0};
  tcp::endpoint endpoint;
  Clock::time_point deadline;
  std::mutex mutex;
  std::vector<double> latencies_us;
  std::atomic<long> errors{0};
};

// One simulated hook: connect, ask, read the whole answer, close with a reset (so no TIME_WAIT
// piles up on either side), again until the deadline.
class User : public std::enable_shared_from_this<User> {
 public:
  User(asio::io_context& ioc, Load& load) : ioc_(ioc), load_(load), socket_(ioc) {}
  void start() {
    if (Clock::now() >= load_.deadline) return;
    start_ = Clock::now();
    socket_ = tcp::socket(ioc_);
    buffer_.clear();
    socket_.async_connect(load_.endpoint, [self = shared_from_this()](auto ec) {
      if (ec) return self->fail();
      asio::async_write(self->socket_, asio::buffer(kRequest), [self](auto wec, std::size_t) {
        if (wec) return self->fail();
        self->read();
      });
    });
  }

 private:
  void read() {
    asio::async_read(socket_, asio::dynamic_buffer(buffer_),
                     [self = shared_from_this()](auto ec, std::size_t) {
                       if (ec != asio::error::eof || !self->buffer_.starts_with("HTTP/1.1 200"))
                         return self->fail();
                       self->done();
                     });
  }
  void done() {
    auto us = std::chrono::duration<double, std::micro>(Clock::now() - start_).count();
    {
      std::lock_guard lock(load_.mutex);
      load_.latencies_us.push_back(us);
    }
    close_with_reset();
    next();
  }
  void fail() {
    ++load_.errors;
    close_with_reset();
    next();
  }
  void next() {
    if (!load_.bursts) return start();
    if (--load_.in_burst == 0) start_burst(ioc_, load_);
  }

 public:
  static void start_burst(asio::io_context& ioc, Load& load) {
    if (Clock::now() >= load.deadline) return;
    load.in_burst = load.connections;
    for (int i = 0; i < load.connections; ++i) std::make_shared<User>(ioc, load)->start();
  }

 private:
  void close_with_reset() {
    boost::system::error_code ec;
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
  }

  asio::io_context& ioc_;
  Load& load_;
  tcp::socket socket_;
  std::string buffer_;
  Clock::time_point start_;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
  return v[at];
}

void run(benchmark::State& state, bool bursts) {
  static ServerUnderTest target;
  const int connections = static_cast<int>(state.range(0));
  for (auto _ : state) {
    asio::io_context clients;
    Load load;
    load.bursts = bursts;
    load.connections = connections;
    load.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), target.server->port());
    const auto began = Clock::now();
    load.deadline = began + std::chrono::seconds(2);
    if (bursts)
      User::start_burst(clients, load);
    else
      for (int i = 0; i < connections; ++i) std::make_shared<User>(clients, load)->start();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { clients.run(); });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    state.SetIterationTime(seconds);
    auto& lat = load.latencies_us;
    state.counters["requests"] = static_cast<double>(lat.size());
    state.counters["rps"] = static_cast<double>(lat.size()) / seconds;
    state.counters["errors"] = static_cast<double>(load.errors.load());
    state.counters["p50_us"] = percentile(lat, 0.50);
    state.counters["p99_us"] = percentile(lat, 0.99);
    state.counters["max_us"] = percentile(lat, 1.0);
  }
}
void BM_closed_loop(benchmark::State& state) { run(state, false); }
void BM_bursts(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_closed_loop)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bursts)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
