// The web service under load, against an upstream on loopback that answers after a fixed model
// time (50 ms), so that 64 requests are in flight at once as with a real model, rather than a
// closed loop measuring how fast the machine can turn requests over. Latency: 64 devices, each
// with its own kept-alive connection, send card batches, first straight to the upstream and then
// through the service; the overhead is the difference of the two p99s (budget 2 ms), and of the
// p50s. The same at a steady 200 requests a second (requests sent on a schedule, not when the
// last came back), with the counters in SQLite and in Redis, each request's overhead taken
// against the time the upstream held it (budget 1.5 ms p99). The limit check
// itself with Redis on loopback TCP, from 1 and from 8 threads (budget 0.7 ms p99 from 8). Memory:
// the zoplin-service executable serves 1,000 devices (two requests each, 64 at a time) and reports
// its peak resident size (budget 50 MB).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "generator/batch.hpp"
#include "generator/news/summary.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "service/chat_request.hpp"
#include "service/redis_devices.hpp"
#include "support/redis_server.hpp"

extern char** environ;

namespace {

using namespace zoplin;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 64;
constexpr int kRequestsPerDevice = 40;
constexpr auto kModelTime = std::chrono::milliseconds(50);

std::string request_body() {
  return util::jsonx::dump(generator::request_body(
      "google/gemini-2.5-flash-lite", db::CardKind::vocab, generator::GenParams{}, 20, {}));
}

// A chat-completions answer of 20 cards that satisfies the vocab schema.
std::string upstream_answer() {
  json cards = json::array();
  for (int i = 0; i < 20; ++i)
    cards.push_back({{"front", fmt::format("word {}", i)}, {"back", "a meaning and an example"}});
  json answer = {
      {"choices", json::array({{{"finish_reason", "stop"},
                                {"message",
                                 {{"role", "assistant"},
                                  {"content", util::jsonx::dump(json{{"cards", cards}})}}}}})}};
  return util::jsonx::dump(answer);
}

// The word a paced request carries in its avoid list, which the service renders into the prompt
// it sends on: the stand-in upstream reads the request's number back from it.
constexpr std::string_view kTag = "bench request ";

struct Upstream {
  boost::asio::io_context ioc;
  std::optional<http::Server> server;
  std::vector<std::thread> threads;
  // How long the handler held each tagged request, in microseconds, by its number.
  std::mutex held_mutex;
  std::map<int, double> held;

  // A handler holds its thread for the model time: one thread per device in flight, and some.
  explicit Upstream(unsigned thread_count = kDevices + 16) {
    auto bound = http::Server::bind(ioc, "127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error());
    server.emplace(std::move(*bound));
    http::Router router;
    router.post("/v1/chat/completions",
                [this, answer = upstream_answer()](const http::ServerRequest& request) {
                  const auto begin = Clock::now();
                  std::this_thread::sleep_for(kModelTime);
                  note_held(request.body, begin);
                  return http::ServerResponse{200, {{"Content-Type", "application/json"}}, answer};
                });
    server->serve(std::move(router));
    for (unsigned i = 0; i < thread_count; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  ~Upstream() {
    server->stop([this] { ioc.stop(); });
    for (auto& t : threads) t.join();
  }
  std::string url() const {
    return fmt::format("http://127.0.0.1:{}/v1/chat/completions", server->port());
  }
  void note_held(const std::string& body, Clock::time_point begin) {
    const auto at = body.find(kTag);
    if (at == std::string::npos) return;
    const int number = std::atoi(body.c_str() + at + kTag.size());
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
    std::lock_guard lock(held_mutex);
    held[number] = us;
  }
  // The time each of requests [first, first + count) spent in the handler; throws for one that
  // never came.
  std::vector<double> held_for(int first, int count) {
    std::lock_guard lock(held_mutex);
    std::vector<double> out;
    for (int i = first; i < first + count; ++i) {
      auto it = held.find(i);
      if (it == held.end()) throw std::runtime_error(fmt::format("request {} never came", i));
      out.push_back(it->second);
    }
    return out;
  }
};

// One POST on a kept-alive client; its latency in microseconds goes to `out`.
void timed_post(http::Client& client, const std::string& url, const std::string& body,
                const http::Headers& headers, std::atomic<int>& failures,
                std::vector<double>& out) {
  auto start = Clock::now();
  auto r = client.post(url, body, headers);
  if (!r || r->status != 200) failures.fetch_add(1);
  out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
}

// Waits for the senders; every latency, sorted. Throws when a request failed.
std::vector<double> joined(std::vector<std::thread>& threads,
                           const std::vector<std::vector<double>>& each,
                           const std::atomic<int>& failures) {
  for (auto& t : threads) t.join();
  if (failures > 0) throw std::runtime_error(fmt::format("{} requests failed", failures.load()));
  std::vector<double> all;
  for (const auto& e : each) all.insert(all.end(), e.begin(), e.end());
  std::sort(all.begin(), all.end());
  return all;
}

// `devices` threads, each sending `per_device` requests on its own client as device "bench-{i}"
// (offset by `first`); the latency of every request in microseconds, sorted.
std::vector<double> load(const std::string& url, int first, int devices, int per_device) {
  const std::string body = request_body();
  std::vector<std::vector<double>> each(devices);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int d = 0; d < devices; ++d) {
    threads.emplace_back([&, d] {
      auto client = http::Client::create();
      if (!client) return failures.fetch_add(1), void();
      const http::Headers headers = {{"x-zoplin-device", fmt::format("bench-{}", first + d)},
                                     {"content-type", "application/json"}};
      for (int i = 0; i < per_device; ++i) {
        timed_post(*client, url, body, headers, failures, each[d]);
      }
    });
  }
  return joined(threads, each, failures);
}

// A TCP port free at the moment of asking, for a child that needs one given.
std::uint16_t free_port() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

std::int64_t status_kb(pid_t pid, const std::string& field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// CPU seconds a process has used so far (user and system), from /proc.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

// zoplin-service as a child process, as it runs in production: its own threads and allocator,
// its log lines to a file.
struct ChildService {
  std::filesystem::path dir;
  pid_t pid = -1;
  std::uint16_t port = 0;

  // `store`: the limits' store, empty for the SQLite file.
  explicit ChildService(const std::string& upstream_url, const std::string& store = "") {
    dir = std::filesystem::temp_directory_path() / fmt::format("zoplin-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    // Every benchmark client comes from 127.0.0.1: the address limits are lifted with the others.
    std::ofstream(dir / "service.toml") << fmt::format(
        "state = \"{}\"\n[upstream]\nurl = \"{}\"\nconcurrency = {}\n[limits]\n"
        "per_hour = 1000000\nper_day = 1000000\nper_address_per_hour = 1000000000\n{}",
        (dir / "state.db").string(), upstream_url, kDevices,
        store.empty() ? "" : fmt::format("store = \"{}\"\n", store));
    const std::string log = (dir / "out.log").string();
    const std::string config = (dir / "service.toml").string();
    std::string key = "ZOPLIN_UPSTREAM_KEY=bench-key";
    std::vector<char*> envp{key.data()};
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const char* argv[] = {ZOPLIN_SERVICE_BINARY, "--config", config.c_str(), "--listen",
                          "127.0.0.1:0",         nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start zoplin-service");
    const std::string marker = "listening on http://127.0.0.1:";
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (auto at = text.find(marker); at != std::string::npos && text.find('\n', at) != text.npos)
        port = static_cast<std::uint16_t>(std::stoi(text.substr(at + marker.size())));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port == 0) throw std::runtime_error("zoplin-service did not start");
  }
  ~ChildService() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/generate", port); }
};

void BM_ServiceOverheadAt64Devices(benchmark::State& state) {
  Upstream upstream;
  ChildService service(upstream.url());
  load(service.url(), 0, kDevices, 5);  // warm up: connections, the devices' rows
  std::vector<double> direct, through;
  double cpu = 0;
  for (auto _ : state) {
    direct = load(upstream.url(), 0, kDevices, kRequestsPerDevice);
    const double before = process_cpu_seconds(service.pid);
    through = load(service.url(), 0, kDevices, kRequestsPerDevice);
    cpu = process_cpu_seconds(service.pid) - before;
  }
  state.counters["direct_p50_us"] = percentile(direct, 0.50);
  state.counters["direct_p99_us"] = percentile(direct, 0.99);
  state.counters["service_p50_us"] = percentile(through, 0.50);
  state.counters["service_p99_us"] = percentile(through, 0.99);
  state.counters["overhead_p50_us"] = percentile(through, 0.50) - percentile(direct, 0.50);
  state.counters["overhead_p99_us"] = percentile(through, 0.99) - percentile(direct, 0.99);
  // The service's own CPU per request: a figure the machine's load moves far less than latency.
  state.counters["service_cpu_us_per_request"] =
      cpu / (double(kDevices) * kRequestsPerDevice) * 1e6;
}
BENCHMARK(BM_ServiceOverheadAt64Devices)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// `total` requests at `per_second`, numbered from `first`, each sent at its time on the schedule
// by one of `senders` threads with kept-alive connections; the latency of each in microseconds,
// by its number less `first`.
std::vector<double> paced(const std::string& url, int per_second, int first, int total,
                          int senders) {
  std::vector<std::string> bodies;
  for (int i = first; i < first + total; ++i)
    bodies.push_back(util::jsonx::dump(
        generator::request_body("google/gemini-2.5-flash-lite", db::CardKind::vocab,
                                generator::GenParams{}, 20, {fmt::format("{}{}", kTag, i)})));
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const auto gap = std::chrono::nanoseconds(1'000'000'000 / per_second);
  std::vector<double> latency(total);
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < senders; ++t) {
    threads.emplace_back([&] {
      auto client = http::Client::create();
      if (!client) return failures.fetch_add(1), void();
      for (int i = next++; i < total; i = next++) {
        std::this_thread::sleep_until(start + gap * i);
        const http::Headers headers = {{"x-zoplin-device", fmt::format("paced-{}", i % 500)},
                                       {"content-type", "application/json"}};
        const auto begin = Clock::now();
        auto r = client->post(url, bodies[i], headers);
        if (!r || r->status != 200) failures.fetch_add(1);
        latency[i] = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failures > 0) throw std::runtime_error(fmt::format("{} requests failed", failures.load()));
  return latency;
}

// Each request's latency less the time the upstream held it, sorted: what the way there and back
// cost that request.
std::vector<double> beyond_held(const std::vector<double>& latency,
                                const std::vector<double>& held) {
  std::vector<double> out;
  for (std::size_t i = 0; i < latency.size(); ++i) out.push_back(latency[i] - held[i]);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Arg 0: the counters in the SQLite file; 1: in Redis on loopback. The overhead of a request is
// what it took through the service less what it took straight to the upstream, each less the
// time the upstream held it: the service's work and its hop to the upstream, without the model
// time's own jitter (a sleeping handler wakes a millisecond or more late now and then, which in a
// difference of two runs' p99s outweighed the service).
void BM_RelayOverheadAt200PerSecond(benchmark::State& state) {
  constexpr int kPerSecond = 200;
  constexpr int kTotal = 2000;  // 10 s
  constexpr int kSenders = 32;  // 10 in flight on average at 50 ms each, with room for bursts
  std::optional<test::RedisServer> redis;
  if (state.range(0) == 1) redis.emplace(free_port());
  Upstream upstream;
  ChildService service(upstream.url(), redis ? redis->store() : "");
  paced(service.url(), kPerSecond, 2 * kTotal, 200, kSenders);  // warm up
  std::vector<double> direct, through;
  for (auto _ : state) {
    direct = paced(upstream.url(), kPerSecond, 0, kTotal, kSenders);
    through = paced(service.url(), kPerSecond, kTotal, kTotal, kSenders);
  }
  const auto direct_hop = beyond_held(direct, upstream.held_for(0, kTotal));
  const auto relay_hop = beyond_held(through, upstream.held_for(kTotal, kTotal));
  state.counters["direct_p99_us"] = percentile(sorted(direct), 0.99);
  state.counters["service_p99_us"] = percentile(sorted(through), 0.99);
  // A request's own hop to the upstream and back, for scale.
  state.counters["hop_p50_us"] = percentile(direct_hop, 0.50);
  state.counters["overhead_p50_us"] = percentile(relay_hop, 0.50) - percentile(direct_hop, 0.50);
  state.counters["overhead_p99_us"] = percentile(relay_hop, 0.99) - percentile(direct_hop, 0.50);
}
BENCHMARK(BM_RelayOverheadAt200PerSecond)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The limit check alone: one admission of a device and its address, Redis on loopback TCP, from
// `threads` threads at once, each its own devices.
void BM_RedisLimitCheck(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int kChecks = 20'000;
  test::RedisServer redis(free_port());
  auto address = service::parse_store(redis.store());
  if (!address) throw std::runtime_error(address.error());
  auto store = service::RedisDevices::open(*address, {1'000'000, 1'000'000, 1'000'000, 1});
  if (!store) throw std::runtime_error(store.error());
  std::vector<double> all;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::vector<double>> each(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const std::string from = fmt::format("198.51.100.{}", t);
        for (int i = 0; i < kChecks / threads; ++i) {
          const std::string device = fmt::format("bench-{}-{}", t, i % 1000);
          auto begin = Clock::now();
          auto admitted = (*store)->admit(device, from, std::chrono::system_clock::now());
          each[t].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
          if (!admitted || !admitted->allowed) failures.fetch_add(1);
        }
      });
    }
    for (auto& w : workers) w.join();
    if (failures > 0) throw std::runtime_error(fmt::format("{} checks failed", failures.load()));
    for (auto& e : each) all.insert(all.end(), e.begin(), e.end());
  }
  std::sort(all.begin(), all.end());
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
}
BENCHMARK(BM_RedisLimitCheck)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The request's check alone, on the service's side: parsed, recognised as the program's own by
// rendering it again, and rebuilt for the upstream (a batch with a full avoid list, and news).
void BM_BuildCall(benchmark::State& state) {
  const std::map<std::string, std::string> models{{"google/gemini-2.5-flash-lite", "m"}};
  std::string body;
  if (state.range(0) == 0) {
    std::vector<std::string> avoid;
    for (int i = 0; i < 60; ++i) avoid.push_back(fmt::format("a front of some length {}", i));
    body = util::jsonx::dump(generator::request_body("google/gemini-2.5-flash-lite",
                                                     db::CardKind::domain, {}, 20, avoid));
  } else {
    std::vector<generator::news::FeedItem> items;
    for (int i = 0; i < 5; ++i)
      items.push_back({std::nullopt, std::string(200, 't'), "https://example.com",
                       std::string(500, 's'), "ai_dev"});
    body = util::jsonx::dump(
        generator::news::summarize_body("google/gemini-2.5-flash-lite", items, "english"));
  }
  for (auto _ : state) {
    auto call = service::build_call(body, {&models, 8000});
    if (!call) throw std::runtime_error(call.error());
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_BuildCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ServiceRssAt1000Devices(benchmark::State& state) {
  Upstream upstream;
  ChildService service(upstream.url());
  for (auto _ : state) {
    // 1,000 devices, 64 at a time, two requests each.
    for (int first = 0; first < 1000; first += kDevices)
      load(service.url(), first, std::min(kDevices, 1000 - first), 2);
  }
  state.counters["rss_mb"] = status_kb(service.pid, "VmRSS") / 1024.0;
  state.counters["peak_rss_mb"] = status_kb(service.pid, "VmHWM") / 1024.0;
}
BENCHMARK(BM_ServiceRssAt1000Devices)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
