// The zoplin executable on loopback: its first poller pass fills a fresh store from the fake web
// service, and SIGTERM or SIGINT ends it with status 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "db/open.hpp"
#include "generator/service.hpp"
#include "smoke/generated_cards.hpp"
#include "support/child_exit.hpp"
#include "support/fake_service.hpp"
#include "support/test_env.hpp"

// Runs the built executable as a real child process, once for each signal. The fake service's
// address and a temporary data directory reach it through environment variables, so these are set
// before the spawn, which passes environ on. Its standard output goes to a file that tells the
// test when the store is open; after the cards have arrived the test sends the signal and collects
// the exit status.
extern char** environ;

namespace zoplin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ZoplinBinary, FillsAFreshStoreAndEndsCleanlyOnASignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    test::FakeService service;
    test::TempDir dir;
    test::ScopedEnv url(generator::kServiceUrlEnv, service.base_url().c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    // This must be the path the program derives from XDG_DATA_HOME, or the test would watch a
    // different store.
    const fs::path db_path = dir.path() / "data" / build::kAppId / "zoplin.db";
    {
      // News stays off: its feeds live on the internet.
      auto db = db::open_database(db_path);
      ASSERT_TRUE(db) << db.error();
      ASSERT_TRUE(
          (*db)->conn()->execute("UPDATE settings SET value = 'false' WHERE key = 'news_enabled'"));
    }
    const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "zoplin").string();
    const std::string out = (dir.path() / "out.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected; standard error stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char headless[] = "--headless";
    char* argv[] = {const_cast<char*>(exe.c_str()), headless, nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0) << exe;
    posix_spawn_file_actions_destroy(&actions);

    // A failed EXPECT does not leave the test, so the child is still signalled and reaped below.
    EXPECT_EQ(test::wait_for_generated_cards(out, db_path, 40, 30s), 40);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "zoplin ended by itself";
    ::kill(pid, sig);
    // A child killed by the signal itself would give 143 for SIGTERM or 130 for SIGINT, so 0 shows
    // that the program handled it.
    EXPECT_EQ(test::wait_exit(pid, 20s), 0);
    EXPECT_NE(test::read_file(out).find("[zoplin] db ready at " + db_path.string()),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zoplin
