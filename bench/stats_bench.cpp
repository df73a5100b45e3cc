// compute_stats over a year of heavy use: 100,000 waits and 400,000 card events in 365 days,
// in a database file opened the way start-up opens it.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "db/open.hpp"
#include "db/stats/stats.hpp"
#include "lib/year_of_use.hpp"
#include "util/time.hpp"

namespace {

using namespace zoplin;
namespace fs = std::filesystem;

// One filled database for every benchmark of the run, removed at exit.
class YearOfUse {
 public:
  YearOfUse() {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    dir_ = fs::temp_directory_path() / ("zoplin-stats-bench-" + std::to_string(::getpid()));
    auto opened = db::open_database(dir_ / "zoplin.db");
    if (!opened) {
      std::fprintf(stderr, "stats_bench: %s\n", opened.error().c_str());
      std::exit(1);
    }
    db_ = std::move(*opened);
    auto conn = db_->conn();
    bench::fill_year_of_use(*conn);
  }
  ~YearOfUse() {
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static db::Db& db() {
    static YearOfUse instance;
    return *instance.db_;
  }

 private:
  fs::path dir_;
  std::shared_ptr<db::Db> db_;
};

void run(benchmark::State& state, std::string_view range) {
  util::ManualClock clock(bench::year_end());
  db::Db& db = YearOfUse::db();
  for (auto _ : state) {
    auto conn = db.conn();
    auto stats = db::stats::compute_stats(*conn, range, clock);
    benchmark::DoNotOptimize(stats);
  }
}

void Week(benchmark::State& state) { run(state, "week"); }
void All(benchmark::State& state) { run(state, "all"); }

BENCHMARK(Week)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(All)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
