// The daemon side of a hook call: authorize and dispatch of a 2 KB wait/start document. With
// --serve it instead runs the daemon alone (events dropped) until SIGTERM, for
// bench/hook_roundtrip.sh; it listens on a free port and prints its listening line.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include "daemon/detail/routes.hpp"
#include "daemon/server.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace zoplin;

std::string wait_start_body() {
  std::string body = R"({"session_id":"s1","cwd":"/home/me/proj","prompt":")";
  body.append(2048 - body.size() - 2, 'p');
  return body + "\"}";
}

void BM_AuthorizeAndDispatch(benchmark::State& state) {
  const std::string token(48, 'a');
  const http::Headers headers{{"content-type", "application/json"}, {"x-zoplin-token", token}};
  const std::string body = wait_start_body();
  const http::Query query{{"ppid", "4242"}, {"source", "claude_code"}};
  daemon::IgnoredSessions sessions;
  for (auto _ : state) {
    bool ok = daemon::detail::authorized(headers, token);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(daemon::detail::wait_start(sessions, query, body));
  }
}
BENCHMARK(BM_AuthorizeAndDispatch);

int serve_until_terminated() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  runtime::Runtime rt;
  auto state = std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  // The token file under HOME, where the hook script of bench/hook_roundtrip.sh reads it.
  platform::linux::XdgPaths paths;
  daemon::serve(rt, paths, *state, std::make_shared<daemon::IgnoredSessions>());
  if (state->port() == 0) return 1;
  int sig = 0;
  sigwait(&set, &sig);
  state->shutdown().notify_waiters();
  state->wait_stopped(std::chrono::seconds(5));
  rt.shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve_until_terminated();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
