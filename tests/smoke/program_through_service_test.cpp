// The program's refills through zoplin-service, both as executables: the program runs headless, so
// it takes the instance's daemon port as the other tests of this folder do.
#include <signal.h>

#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "context/build_config.hpp"
#include "db/open.hpp"
#include "service/service_fixture.hpp"
#include "service/service_process.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::int64_t generated_cards(const fs::path& db_path) {
  auto conn = db::Conn::open(db_path);
  if (!conn) return 0;
  return db::read_int(*conn, "SELECT COUNT(*) FROM cards WHERE gen_source = 'openrouter'")
      .value_or(0);
}

TEST(ProgramThroughService, ItsRefillsFillAFreshStore) {
  FakeService fake;
  ServiceProcess p(fmt::format("[upstream]\nurl = \"{}/generate\"\n", fake.base_url()),
                   kUpstreamKey);
  TempDir dir;
  const fs::path db_path = dir.path() / "data" / build::kAppId / "zoplin.db";
  {
    // News stays off: its feeds live on the internet.
    auto db = db::open_database(db_path);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(
        (*db)->conn()->execute("UPDATE settings SET value = 'false' WHERE key = 'news_enabled'"));
  }
  pid_t program = spawn_with_env(
      (fs::read_symlink("/proc/self/exe").parent_path() / "zoplin").string(), {"--headless"},
      {"ZOPLIN_SERVICE_URL=" + p.url(""), "XDG_DATA_HOME=" + (dir.path() / "data").string()},
      dir.path() / "program.log");
  // The store is read only once the program has it open: a reader during its switch to WAL
  // would make its start fail with "database is locked".
  auto until = std::chrono::steady_clock::now() + 30s;
  while (read_file(dir.path() / "program.log").find("db ready at") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  while (generated_cards(db_path) < 40 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(generated_cards(db_path), 40);
  ::kill(program, SIGTERM);
  EXPECT_EQ(wait_exit(program, 20s), 0);
  // Both batches went through the service, which holds the device's bucket.
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(p.stop(SIGTERM, 10s), 0);
  EXPECT_THAT(p.output(), HasSubstr(R"("method":"POST","ms")"));
}

}  // namespace
}  // namespace zoplin::test
