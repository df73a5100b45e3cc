// The daemon side of a hook call: authorize and dispatch of a 2 KB wait/start document. With
// --serve it instead runs the daemon alone (events dropped) until SIGTERM, for
// bench/hook_roundtrip.sh; with --serve-app the whole application as `zoplin --headless` starts it
// (the store in $XDG_DATA_HOME, the session manager behind the daemon), for bench/daemon_load.sh;
// --serve-app-v2 does the same over a store kept at schema version 2. Each listens on a free port
// and prints its listening line.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/desktopless.hpp"
#include "app/exit_signals.hpp"
#include "app/shutdown_on_exit.hpp"
#include "app/startup.hpp"
#include "context/build_config.hpp"
#include "daemon/detail/routes.hpp"
#include "daemon/server.hpp"
#include "db/db.hpp"
#include "db/decks.hpp"
#include "db/schema.hpp"
#include "db/settings_defaults.hpp"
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

// A store as a version-2 build left it (no version-3 indexes, summary tables or triggers), in a
// directory of its own, with the pragmas, defaults and starter decks of a real start.
Result<std::shared_ptr<db::Db>> version_two_store(App& app) {
  TRY_ASSIGN(auto dir, app.platform().paths->data_dir(app.app_id()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  TRY_ASSIGN(db::Conn conn, db::Conn::open(dir / "zoplin-v2.db"));
  TRY(
      conn.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"
                "PRAGMA cache_size = -32768;"));
  TRY(conn.exec(db::schema::kSchemaV1));
  TRY(conn.exec("ALTER TABLE cards ADD COLUMN category TEXT; PRAGMA user_version = 2;"));
  TRY(db::settings_defaults::seed_defaults(conn));
  TRY(db::decks::seed_starter_decks(conn));
  return std::make_shared<db::Db>(std::move(conn));
}

// Start-up keeps the first store it is given, so a store set beforehand is the one served (it
// still opens and migrates the usual file, which then stays unused).
int serve_app_until_terminated(bool version_two) {
  app::exit_signals::install();
  App app(app::desktopless_platform(), build::kAppId,
          AppOptions{.daemon_state = std::make_shared<daemon::DaemonState>(std::uint16_t{0})});
  app::ShutdownOnExit shutdown(app);
  if (version_two) {
    auto store = version_two_store(app);
    if (!store) {
      std::fprintf(stderr, "version-2 store: %s\n", store.error().c_str());
      return 1;
    }
    app.set_db(*store);
  }
  if (auto r = app::run(app); !r) {
    std::fprintf(stderr, "start-up failed: %s\n", r.error().c_str());
    return 1;
  }
  app::run_main_loop(app.platform());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve_until_terminated();
  if (argc > 1 && std::strcmp(argv[1], "--serve-app") == 0)
    return serve_app_until_terminated(false);
  if (argc > 1 && std::strcmp(argv[1], "--serve-app-v2") == 0)
    return serve_app_until_terminated(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
