// The update commands: the version check's table against a loopback service, and the install
// command over the updater (up to date, installed then restarted, a failed restart answered).
#include "commands/updates.hpp"

#include <future>

#include <gmock/gmock.h>

#include "generator/service.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_app.hpp"
#include "support/loopback_server.hpp"
#include "support/update_kit.hpp"
#include "updater/restart.hpp"
#include "updater/updater.hpp"

namespace zoplin::commands {
namespace {

using test::Reply;
using ::testing::ElementsAre;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Tests the two update commands from the network inwards. The check tests point the service URL
// variable at a loopback server, call check_version directly and read the record it returns; bad
// answers, timeouts and refused connections all end as "not checked" and not as errors. The
// install tests go through a Dispatcher with an updater set up for a temporary install, and
// replace shutdown and exec with functions that record their calls, so the test process itself is
// never replaced.
TEST(CheckForUpdates, CountsOnlyA2xxAnswerWithAVersionString) {
  struct Case {
    const char* name;
    Reply reply;
    const char* current;
    bool checked;
    bool available;
    // Rows that expect no version or no URL leave these out and get JSON null, which is how the
    // record shows a missing value.
    json latest = nullptr;
    json url = nullptr;
  };
  const std::string long_version(65, '1');
  // The rows fall into three groups. An answer that cannot be used leaves checked false and latest
  // null. A version string that does not parse, such as "v0.2.0" or "0.2", still counts as checked
  // and is reported, but never as an update. The rest test the order of versions: 0.2.0-beta.1
  // comes before 0.2.0, and 0.1.12+linux equals 0.1.12 since build metadata has no rank.
  const Case cases[] = {
      {"newer with url", Reply::json(200, R"({"version":"0.2.0","url":"https://dl/z"})"), "0.1.0",
       true, true, "0.2.0", "https://dl/z"},
      {"same, no url", Reply::json(200, R"({"version":"0.1.0"})"), "0.1.0", true, false, "0.1.0"},
      {"no version", Reply::json(200, R"({"url":"https://dl/z"})"), "0.1.0", false, false},
      {"version not a string", Reply::json(200, R"({"version":2})"), "0.1.0", false, false},
      {"version too long", Reply::json(200, R"({"version":")" + long_version + "\"}"), "0.1.0",
       false, false},
      {"error status with JSON", Reply::json(500, R"({"version":"9.0.0"})"), "0.1.0", false, false},
      {"error page", Reply::text(502, "<html>bad gateway</html>"), "0.1.0", false, false},
      {"not JSON", Reply::text(200, "0.2.0"), "0.1.0", false, false},
      {"body over 64 KiB", Reply::sized(65 * 1024), "0.1.0", false, false},
      {"leading v does not parse", Reply::json(200, R"({"version":"v0.2.0"})"), "0.1.0", true,
       false, "v0.2.0"},
      {"two numbers do not parse", Reply::json(200, R"({"version":"0.2"})"), "0.1.0", true, false,
       "0.2"},
      {"pre-release for a release", Reply::json(200, R"({"version":"0.2.0-beta.1"})"), "0.2.0",
       true, false, "0.2.0-beta.1"},
      {"release for a pre-release", Reply::json(200, R"({"version":"0.2.0"})"), "0.2.0-beta.1",
       true, true, "0.2.0"},
      {"build metadata only", Reply::json(200, R"({"version":"0.1.12+linux"})"), "0.1.12", true,
       false, "0.1.12+linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own server, so the request count below belongs to that row alone.
    test::LoopbackServer server([&](const test::LoopbackRequest&) { return c.reply; });
    test::ScopedEnv env(generator::kServiceUrlEnv, server.url("").c_str());
    auto check = check_version(c.current).to_json();
    EXPECT_EQ(check["current"], c.current);
    EXPECT_EQ(check["checked"], c.checked);
    EXPECT_EQ(check["update_available"], c.available);
    EXPECT_EQ(check["latest"], c.latest);
    EXPECT_EQ(check["download_url"], c.url);
    // Exactly one request means that a bad answer is not tried again. ASSERT guards the indexing
    // in the next lines.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/version");
  }
}

TEST(CheckForUpdates, TheRecordKeepsItsKeyOrder) {
  test::LoopbackServer server([](const test::LoopbackRequest&) {
    // The service sends url before version, so the order expected below can only come from the
    // record itself.
    return Reply::json(200, R"({"url":"https://zoplin.example/get","version":"0.2.0"})");
  });
  test::ScopedEnv env(generator::kServiceUrlEnv, server.url("").c_str());
  EXPECT_EQ(check_version("0.1.0").to_json().dump(),
            R"({"current":"0.1.0","latest":"0.2.0","update_available":true,"checked":true,)"
            R"("download_url":"https://zoplin.example/get"})");
  // A record that was never filled still writes all five keys, with null for the missing ones, so
  // the page can rely on them being there.
  UpdateCheck unanswered;
  unanswered.current = "0.1.0";
  EXPECT_EQ(unanswered.to_json().dump(),
            R"({"current":"0.1.0","latest":null,"update_available":false,"checked":false,)"
            R"("download_url":null})");
}

TEST(CheckForUpdates, ASlowOrAbsentServiceIsNotChecked) {
  // This server takes the request and never answers, so only the check's own time limit can end
  // the call.
  test::LoopbackServer slow([](const test::LoopbackRequest&) { return Reply::hang(); });
  {
    test::ScopedEnv env(generator::kServiceUrlEnv, slow.url("").c_str());
    const auto start = std::chrono::steady_clock::now();
    auto check = check_version("0.1.0");
    // The bound is an upper limit for the whole call; the test takes as long as the check waits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 7s);
    EXPECT_FALSE(check.checked);
    EXPECT_FALSE(check.latest);
  }
  // Nothing listens on this port, so the connection itself fails, a different path from the silent
  // server above.
  test::ScopedEnv env(generator::kServiceUrlEnv,
                      ("http://127.0.0.1:" + std::to_string(test::closed_port())).c_str());
  EXPECT_FALSE(check_version("0.1.0").checked);
}

TEST(CheckForUpdates, TrustsTheUpdatersCertificateAuthority) {
  // This server's certificate comes from an authority of its own, which check_version accepts only
  // when the updater's variable names its file. The same request is therefore unchecked first and
  // checked after.
  test::UpdateServer server;
  server.set("/version", Reply::json(200, R"({"version":"0.2.0"})"));
  test::ScopedEnv env(generator::kServiceUrlEnv, server.url("").c_str());
  {
    test::ScopedEnv ca(updater::kCaFileEnv, nullptr);
    EXPECT_FALSE(check_version("0.1.0").checked);
  }
  test::ScopedEnv ca(updater::kCaFileEnv, server.ca_file().c_str());
  auto check = check_version("0.1.0");
  EXPECT_TRUE(check.checked);
  EXPECT_TRUE(check.update_available);
}

// A temporary install of 0.1.0 with a server, a signer and an app wired to it. The order of the
// members matters: app refers into fake, and root is built from dir.
struct InstallCommand {
  test::TempDir dir;
  test::UpdateServer server;
  test::TestSigner signer;
  test::FakeApp fake;
  App& app = fake.app();
  fs::path root = dir.path() / "zoplin";
  std::vector<std::string> calls;
  std::string archive = test::TarBuilder::program("0.2.0").gz();
  Dispatcher dispatcher;

  InstallCommand() {
    test::make_install(root, "0.1.0");
    app.set_runtime(std::make_shared<runtime::Runtime>());
    // Points the updater at this server, this signer's key and this directory, so that
    // install_update works on nothing else.
    app.state<updater::ConfigOverride>(
        updater::ConfigOverride{test::update_config(server, signer, root)});
    // The restart goes through these two functions. They capture this, so the struct must stay
    // where it was built and outlive any work still running.
    app.state<updater::RestartHook>(
        updater::RestartHook{[this](App&) { calls.push_back("shutdown"); },
                             [this](const fs::path& program) -> Result<void> {
                               calls.push_back("exec " + program.string());
                               // A real exec returns only when it failed, so returning an error
                               // keeps to that rule and sends the restart down its failure path.
                               return Err{"exec failed in the test"};
                             }});
    register_update_commands(dispatcher);
  }
  // The runtime is shut down here, before any member is destroyed, since its work may still use
  // the server, the calls list or the app.
  ~InstallCommand() { app.runtime().shutdown(); }

  // Runs install_update, serving the main thread's queue until the page is answered.
  std::string install() {
    // The promise is shared because it cannot be copied, while the reply that holds it is copied
    // and may run after dispatch has returned.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    platform::Reply reply([answer](platform::Answer r) {
      answer->set_value(r ? "ok " + r->dump() : "error " + r.error());
    });
    EXPECT_TRUE(dispatcher.dispatch(app, "install_update", json::object(), reply));
    while (future.wait_for(10ms) != std::future_status::ready) fake.main_thread().drain();
    return future.get();
  }
};

TEST(InstallUpdate, AnswersAlreadyUpToDateWithoutANewerRelease) {
  InstallCommand c;
  // Status 204 with no body is how the server says that there is no newer release.
  c.server.set(updater::kManifestPath, Reply::text(204, ""));
  EXPECT_EQ(c.install(), "error already up to date");
  // No shutdown was recorded, so the app keeps running when there is nothing to install.
  EXPECT_TRUE(c.calls.empty());
}

TEST(InstallUpdate, InstallsThenShutsDownAndExecutesTheNewVersion) {
  InstallCommand c;
  // The manifest is signed with the key the updater was set up with and names the archive's URL on
  // the same server, so both replies must be in place before install() runs.
  c.server.set(updater::kManifestPath,
               Reply::json(200, test::signed_manifest(c.signer, c.archive, "0.2.0",
                                                      c.server.url("/a.tar.gz"))));
  c.server.set("/a.tar.gz", Reply::text(200, c.archive));
  // The exec fails here, so the page hears why; a real exec would leave it unanswered.
  EXPECT_EQ(c.install(), "error exec failed in the test");
  // After the new program, the running one is tried again so that a working program stays.
  EXPECT_THAT(c.calls, ElementsAre("shutdown", "exec " + (c.root / "current/bin/zoplin").string(),
                                   "exec " + fs::canonical("/proc/self/exe").string()));
  // Installed, then rolled back since its program could not be executed.
  EXPECT_TRUE(fs::exists(c.root / "versions" / "0.2.0" / "bin" / "zoplin"));
  // The files of 0.2.0 stay on disk, but current leads to the 0.1.0 program again, so the next
  // start runs a version known to work.
  EXPECT_EQ(test::current_program(c.root), "#!/bin/sh\necho 0.1.0\n");
}

TEST(InstallUpdate, AnswersTheUpdatersFailure) {
  InstallCommand c;
  // A 404 is a failure, unlike the 204 above, and the updater's message reaches the page unchanged
  // after "error ".
  c.server.set(updater::kManifestPath, Reply::json(404, "{}"));
  EXPECT_EQ(c.install(), "error Could not fetch a valid release JSON from the remote");
}

}  // namespace
}  // namespace zoplin::commands
