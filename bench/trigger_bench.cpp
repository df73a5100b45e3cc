// Trigger precision under load: 100 agent sessions start a wait at the same moment through the
// real daemon, each with a 1 s delay, and the 100 triggers fire together on the runtime's io
// pool. Counters: how late each trigger's decision starts after its delay (from the moment its
// timer was armed), and the latency of /wait/start, both for the burst of 100 and for a probe that
// keeps posting new starts while the triggers fire.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "daemon/server.hpp"
#include "daemon/token.hpp"
#include "db/open.hpp"
#include "http/client.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/handlers.hpp"
#include "sessions/manager.hpp"
#include "util/log.hpp"

namespace {

using namespace zoplin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSessions = 100;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
  return v[at];
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// When each session's trigger was armed and when its decision began, from the log lines that
// mark both moments ("wait/start session=…" right after the arm, the first "[zoplin][trigger]"
// line of the decision).
class Moments {
 public:
  void install() {
    util::log::set_sink([this](util::log::Stream, const std::string& line) {
      const auto now = Clock::now();
      auto at = line.find("session=");
      if (at == std::string::npos) return;
      std::string session = line.substr(at + 8, line.find(' ', at) - at - 8);
      std::lock_guard guard(mutex_);
      if (line.find("[zoplin][session] wait/start") == 0) armed_[session] = now;
      if (line.find("[zoplin][trigger]") == 0) fired_.try_emplace(session, now);
    });
  }
  // Lateness in milliseconds of every session of the round that fired.
  std::vector<double> lateness(const std::string& prefix, std::size_t& fired) {
    std::lock_guard guard(mutex_);
    std::vector<double> late;
    for (const auto& [session, at] : fired_) {
      if (session.rfind(prefix, 0) != 0) continue;
      auto armed = armed_.find(session);
      if (armed == armed_.end()) continue;
      late.push_back(ms_between(armed->second + 1s, at));
    }
    fired = late.size();
    return late;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> armed_;
  std::map<std::string, Clock::time_point> fired_;
};

// The application as start-up wires it for the waits: store, runtime, session manager, overlay
// state and the daemon on a free port, over the in-memory desktop.
struct Rig {
  std::filesystem::path dir;
  std::unique_ptr<App> app;
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<daemon::DaemonState> daemon;
  std::string base;
  std::string token;

  Rig() {
    char tmpl[] = "/tmp/zoplin-trigger-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    std::filesystem::create_directories(dir / "home");
    app = std::make_unique<App>(platform::fake::make_platform(dir), "com.zoplin.bench");
    auto db = db::open_database(dir / "zoplin.db");
    if (!db) throw std::runtime_error(db.error());
    (void)(*db)->conn()->execute("UPDATE settings SET value = '1' WHERE key = 'trigger_delay_sec'");
    app->set_db(std::move(*db));
    runtime = std::make_unique<runtime::Runtime>();
    app->set_session_manager(std::make_shared<sessions::SessionManager>(runtime->timers()));
    app->set_overlay_state(std::make_shared<overlay::OverlayState>());
    daemon = std::make_shared<daemon::DaemonState>(std::uint16_t{0});
    daemon::serve(*runtime, *app->platform().paths, *daemon,
                  std::make_shared<sessions::AppSessionEvents>(*app));
    if (daemon->port() == 0) throw std::runtime_error("daemon did not start");
    base = fmt::format("http://127.0.0.1:{}", daemon->port());
    token = std::string(daemon::auth::token());
  }
  ~Rig() {
    daemon->shutdown().notify_waiters();
    daemon->wait_stopped(5s);
    runtime->shutdown();
    util::log::set_sink({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Posts one event and answers its latency in milliseconds, or a negative value on failure.
  double post(http::Client& client, const std::string& path, const std::string& session) {
    const auto began = Clock::now();
    auto r = client.post(base + path, fmt::format(R"({{"session_id":"{}"}})", session),
                         {{"x-zoplin-token", token}, {"content-type", "application/json"}});
    const double ms = ms_between(began, Clock::now());
    return r && r->status == 200 && r->body == R"({"ok":true})" ? ms : -1;
  }
};

void BM_TriggerPrecision(benchmark::State& state) {
  static Moments moments;
  moments.install();
  Rig rig;
  int round = 0;
  for (auto _ : state) {
    const std::string prefix = fmt::format("r{}-", round++);
    std::mutex mutex;
    std::vector<double> burst_ms;
    std::vector<double> probe_ms;
    std::atomic<int> failures{0};
    std::barrier go(kSessions);
    std::vector<std::thread> agents;
    for (int i = 0; i < kSessions; ++i)
      agents.emplace_back([&, i] {
        auto client = http::Client::create();
        if (!client) return (void)++failures;
        go.arrive_and_wait();
        double ms = rig.post(*client, "/wait/start", prefix + std::to_string(i));
        std::lock_guard guard(mutex);
        ms < 0 ? (void)++failures : burst_ms.push_back(ms);
      });
    for (auto& t : agents) t.join();

    // New starts every 2 ms across the second in which the 100 triggers fire.
    const auto probe_until = Clock::now() + 1200ms;
    auto client = http::Client::create();
    for (int n = 0; client && Clock::now() < probe_until; ++n) {
      double ms = rig.post(*client, "/wait/start", fmt::format("p{}{}", prefix, n));
      ms < 0 ? (void)++failures : probe_ms.push_back(ms);
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(1100ms);  // the probe's own triggers

    std::size_t fired = 0;
    auto late = moments.lateness(prefix, fired);
    state.counters["fired"] = static_cast<double>(fired);
    state.counters["failures"] = failures.load();
    state.counters["late_p50_ms"] = percentile(late, 0.50);
    state.counters["late_p99_ms"] = percentile(late, 0.99);
    state.counters["late_max_ms"] = percentile(late, 1.0);
    state.counters["start_burst_p99_ms"] = percentile(burst_ms, 0.99);
    state.counters["start_burst_p50_ms"] = percentile(burst_ms, 0.50);
    state.counters["start_probe_p50_ms"] = percentile(probe_ms, 0.50);
    state.counters["start_probe_p99_ms"] = percentile(probe_ms, 0.99);
    state.counters["probes"] = static_cast<double>(probe_ms.size());

    // Close every wait so the next round starts from an empty manager.
    for (int i = 0; client && i < kSessions; ++i)
      (void)rig.post(*client, "/wait/end", prefix + std::to_string(i));
    for (std::size_t n = 0; client && n < probe_ms.size(); ++n)
      (void)rig.post(*client, "/wait/end", fmt::format("p{}{}", prefix, n));
  }
}
BENCHMARK(BM_TriggerPrecision)->Iterations(3)->Unit(benchmark::kMillisecond);

// The session manager's share of one /wait/start, without HTTP: the source check, the wait row's
// insert (one commit of the WAL file), the delay read and the arm. A wait end closes each one.
void BM_WaitStartInProcess(benchmark::State& state) {
  util::log::set_sink([](util::log::Stream, const std::string&) {});
  Rig rig;
  long n = 0;
  for (auto _ : state) {
    const std::string session = "w" + std::to_string(n++);
    sessions::on_wait_start(*rig.app, session, "app", std::nullopt, std::nullopt, "claude_code");
    state.PauseTiming();
    sessions::on_wait_end(*rig.app, session);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WaitStartInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
