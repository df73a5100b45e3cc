// The program's refills through zoplin-service, both as executables: the program runs headless, so
// it takes the instance's daemon port as the other tests of this folder do.
#include <signal.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "context/build_config.hpp"
#include "db/open.hpp"
#include "service/service_fixture.hpp"
#include "service/service_process.hpp"
#include "smoke/generated_cards.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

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
  EXPECT_EQ(wait_for_generated_cards(dir.path() / "program.log", db_path, 40, 30s), 40);
  ::kill(program, SIGTERM);
  EXPECT_EQ(wait_exit(program, 20s), 0);
  // Both batches went through the service, which holds the device's bucket.
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(p.stop(SIGTERM, 10s), 0);
  EXPECT_THAT(p.output(), HasSubstr(R"("method":"POST","ms")"));
}

}  // namespace
}  // namespace zoplin::test
