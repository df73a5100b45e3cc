// The updater against a loopback HTTPS update server and a key pair of the test's own: which
// manifests lead to an install, and every way a hostile or broken answer is refused with the old
// tree left in use.
#include "updater/updater.hpp"

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "updater/prune.hpp"
#include "updater/trial.hpp"

namespace zoplin::updater {
namespace {

using test::Reply;
using test::TarBuilder;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Most tests build a Fixture, change one thing about the manifest, the served archive or the
// config, and call run() to check and then install. The outcome is read from the Result, from the
// program or version that `current` leads to, and in some tests from the paths the server was
// asked for. The archive bytes, the copy served at /a.tar.gz and the signature inside the manifest
// are three separate things, so a test that changes one must refresh the others unless the
// mismatch is its point. Tests that overlap a download with something else hold the Updater
// themselves instead of calling run().
const std::string kOld = "#!/bin/sh\necho 0.1.0\n";
// The tar key is taken from the front of the list and the plain key, in its own test, from the
// back, so both depend on the order platform_keys() returns.
const std::string kTar = platform_keys().front();

// Members are initialised in declaration order, so `dir` must stay above `root`, which is built
// from its path.
struct Fixture {
  test::TempDir dir;
  test::UpdateServer server;
  test::TestSigner signer;
  fs::path root = dir.path() / "zoplin";
  std::shared_ptr<UpdaterState> state = std::make_shared<UpdaterState>();
  UpdaterConfig config;
  std::string archive = TarBuilder::program("0.2.0").gz();

  Fixture() {
    test::make_install(root, "0.1.0");
    config.manifest_url = server.url(kManifestPath);
    config.public_key = signer.public_key_base64();
    // The running version is set apart from the installed tree, so a test can make the two differ,
    // as they do while an update waits for its restart.
    config.running = *parse_version("0.1.0");
    config.root = root;
    config.ca_file = server.ca_file().string();
    config.download_timeout = 5s;
    // A test that changes `archive` later must set this path again, and do so along with a new
    // offer, or the served bytes and the signature no longer agree.
    server.set("/a.tar.gz", Reply::text(200, archive));
  }

  // Version and platform are signed together with the archive, joined by a tab, as in
  // "version:0.2.0\tplatform:" followed by the key. Passing values other than those in the
  // manifest gives a signature made with the right key that still does not fit the offer.
  std::string signature(const std::string& version, const std::string& platform = kTar) {
    return signer.sign_base64(archive, "version:" + version + "\tplatform:" + platform);
  }
  // A manifest offering `label` with this machine's tar entry, signed as `signed_version`.
  void offer(const std::string& label, std::string signed_version = {},
             std::string url = "/a.tar.gz") {
    // An empty signed version means the label itself; offer("9.9.9", "0.1.5") shows 9.9.9 in the
    // manifest over a signature for 0.1.5.
    if (signed_version.empty()) signed_version = label;
    // A url that starts with a slash becomes a path on the test server. Anything else goes out
    // unchanged, which is how the plain http case is made.
    json manifest = {{"version", label},
                     {"platforms",
                      {{kTar,
                        {{"url", url.starts_with("/") ? server.url(url) : url},
                         {"signature", signature(signed_version)}}}}}};
    server.set(kManifestPath, Reply::json(200, manifest.dump()));
  }
  // Checks and, when there is a release, installs it.
  Result<bool> run() {
    Updater updater(config, state);
    // A failed check returns from run() here, so an error can come from either half, while false
    // means only that no release was offered.
    TRY_ASSIGN(auto release, updater.check());
    if (!release) return false;
    TRY(updater.download_and_install(*release));
    return true;
  }
};

TEST(Updater, OffersOnlyNewerReleasesAndInstallsThem) {
  struct Case {
    const char* label;
    bool installed;
  };
  // A leading "v" does not stop an install. Build metadata alone, as in "0.1.0+linux", does not
  // make a version newer, and "0.2.0-beta.1" is passed over although it would sort above 0.1.0.
  const Case cases[] = {
      {"0.2.0", true},  {"v0.2.0", true},       {"0.1.0", false},
      {"0.0.9", false}, {"0.1.0+linux", false}, {"0.2.0-beta.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.offer(c.label);
    auto r = f.run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.installed);
    EXPECT_EQ(test::current_program(f.root), c.installed ? "#!/bin/sh\necho 0.2.0\n" : kOld);
    auto asked = f.server.targets();
    // An install costs two requests, the manifest and the archive. A release that is not newer
    // must stop after the first.
    EXPECT_EQ(asked.size(), c.installed ? 2u : 1u);
  }
}

// An offer must beat the running version and the one `current` names (an installed update
// waiting for its restart), and a version rolled back here is not offered again.
TEST(Updater, AnOfferMustBeNewerThanTheRunningAndTheInstalledVersion) {
  struct Case {
    const char* running;
    const char* installed;
    const char* offered;
    bool rolled_back_offer;
    bool installs;
  };
  // In the second row 0.2.0 beats the running 0.1.0 but not the installed 0.3.0, and in the fifth
  // 0.1.5 beats the installed 0.1.0 but not the running 0.2.0. The last row shows that a rollback
  // of 0.2.0 does not hold back 0.2.1.
  const Case cases[] = {
      {"0.1.0", "0.1.0", "0.2.0", false, true},  {"0.1.0", "0.3.0", "0.2.0", false, false},
      {"0.1.0", "0.3.0", "0.3.0", false, false}, {"0.1.0", "0.3.0", "0.4.0", false, true},
      {"0.2.0", "0.1.0", "0.1.5", false, false}, {"0.1.0", "0.1.0", "0.2.0", true, false},
      {"0.1.0", "0.1.0", "0.2.1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("running {} installed {} offered {}{}", c.running, c.installed,
                             c.offered, c.rolled_back_offer ? " after 0.2.0 rolled back" : ""));
    Fixture f;
    test::make_install(f.root, c.installed);
    f.config.running = *parse_version(c.running);
    // The record is written by hand, in the form of a trial that used up its two starts and was
    // rolled back; no 0.2.0 was ever unpacked in this tree.
    if (c.rolled_back_offer)
      std::ofstream(trial::state_file(f.root))
          << R"({"version":"0.2.0","replaced":"0.1.0","starts":2,"failure":"it did not come up"})";
    // The archive must be rebuilt before offer(), because the signature is made there from the
    // current `archive`.
    f.archive = TarBuilder::program(c.offered).gz();
    f.server.set("/a.tar.gz", Reply::text(200, f.archive));
    f.offer(c.offered);
    auto r = f.run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.installs);
    // The link text itself is compared: `current` is a relative link such as versions/0.2.0.
    EXPECT_EQ(fs::read_symlink(f.root / "current"),
              fs::path("versions") / (c.installs ? c.offered : c.installed));
  }
}

TEST(Updater, ANoContentAnswerMeansNoUpdate) {
  Fixture f;
  f.server.set(kManifestPath, Reply::text(204, ""));
  auto r = f.run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
}

TEST(Updater, TakesThePlainPlatformKeyWhenTheTarOneIsMissing) {
  Fixture f;
  const auto plain = platform_keys().back();
  // The plain key has to appear twice, as the entry's name and inside the signed text, since the
  // signed platform is checked too.
  json manifest = {
      {"version", "0.2.0"},
      {"platforms",
       {{plain,
         {{"url", f.server.url("/a.tar.gz")}, {"signature", f.signature("0.2.0", plain)}}}}}};
  f.server.set(kManifestPath, Reply::json(200, manifest.dump()));
  auto r = f.run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
}

TEST(Updater, RefusesWhatIsNotSignedForThisReleaseAndKeepsTheOldTree) {
  test::TestSigner other;
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"archive changed after signing",
       [](Fixture& f) {
         // The offer signs the untouched f.archive and only the served bytes change, so the
         // mismatch cannot show before the download.
         f.offer("0.2.0");
         f.server.set("/a.tar.gz", Reply::text(200, TarBuilder::program("evil").gz()));
       },
       "the signature does not match the archive"},
      {"signed by another key",
       [&other](Fixture& f) {
         // The signature is made inside offer(), so the offer is repeated once the signer has been
         // swapped; config.public_key still holds the first key.
         f.offer("0.2.0");
         f.signer = other;
         f.offer("0.2.0");
       },
       "not with the trusted key"},
      {"an old archive relabelled as new", [](Fixture& f) { f.offer("9.9.9", "0.1.5"); },
       "the signed version 0.1.5"},
      {"signed for another platform",
       [](Fixture& f) {
         json manifest = {{"version", "0.2.0"},
                          {"platforms",
                           {{kTar,
                             {{"url", f.server.url("/a.tar.gz")},
                              {"signature", f.signature("0.2.0", "linux-aarch64-tar")}}}}}};
         f.server.set(kManifestPath, Reply::json(200, manifest.dump()));
       },
       "the signed platform"},
      {"tampered trusted comment",
       [](Fixture& f) {
         // The trusted comment is edited after signing, with five characters for five, so the text
         // now claims 0.2.0 while the signature over the comment was made for 0.1.5.
         auto text = f.signer.sign(f.archive, "version:0.1.5\tplatform:" + kTar);
         text.replace(text.find("0.1.5"), 5, "0.2.0");
         json manifest = {{"version", "0.2.0"},
                          {"url", f.server.url("/a.tar.gz")},
                          {"signature", test::base64(text)}};
         f.server.set(kManifestPath, Reply::json(200, manifest.dump()));
       },
       "trusted comment"},
      {"manifest error status",
       [](Fixture& f) { f.server.set(kManifestPath, Reply::json(500, R"({"version":"0.2.0"})")); },
       "Could not fetch a valid release JSON from the remote"},
      {"manifest over 64 KiB",
       [](Fixture& f) { f.server.set(kManifestPath, Reply::sized(65 * 1024)); },
       "network: response body too large"},
      {"archive missing", [](Fixture& f) { f.offer("0.2.0", "", "/missing.tar.gz"); },
       "Download request failed with status: 404 Not Found"},
      {"archive truncated",
       [](Fixture& f) {
         f.offer("0.2.0");
         // The reply declares the full length, sends half of it and closes, so the client can tell
         // a cut body from a short archive.
         auto cut = Reply::text(200, f.archive.substr(0, f.archive.size() / 2));
         cut.declared_length = f.archive.size();
         cut.close = true;
         f.server.set("/a.tar.gz", cut);
       },
       "network: connection closed before the body was complete"},
      {"archive over the cap",
       [](Fixture& f) {
         f.offer("0.2.0");
         // One byte below the real size is the smallest excess that must be refused.
         f.config.max_archive_bytes = f.archive.size() - 1;
       },
       "network: response body too large"},
      {"archive stalls",
       [](Fixture& f) {
         f.offer("0.2.0");
         f.config.download_timeout = 1500ms;
         f.server.set("/a.tar.gz", Reply::hang());
       },
       "network: timed out"},
      {"archive over plain http",
       [](Fixture& f) { f.offer("0.2.0", "", "http://127.0.0.1:9/a.tar.gz"); },
       "invalid value for `url`"},
      {"redirect to plain http",
       [](Fixture& f) {
         // The offered address is https and passes the check on `url`; the refusal has to come
         // from following the redirect.
         f.offer("0.2.0", "", "/moved");
         f.server.set("/moved", Reply::redirect(302, "http://127.0.0.1:9/a.tar.gz"));
       },
       "network: unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    auto r = f.run();
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(c.error));
    EXPECT_EQ(test::current_program(f.root), kOld);
    EXPECT_FALSE(fs::exists(f.root / "versions" / "0.2.0"));
    // Staging directories have names that begin with a dot, such as .update-dead01, so a dot entry
    // in the root is a leftover.
    for (const auto& e : fs::directory_iterator(f.root))  // no staging left behind
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

TEST(Updater, ASignatureOfAnotherKeyCostsNoDownload) {
  Fixture f;
  // The config took its public key when the fixture was built, so the new signer is a stranger to
  // it.
  f.signer = test::TestSigner();
  f.offer("0.2.0");
  auto r = f.run();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("not with the trusted key"));
  // The wrong key is recognised from the manifest's signature alone, before the archive is asked
  // for.
  EXPECT_THAT(f.server.targets(), ::testing::ElementsAre(kManifestPath));
}

TEST(Updater, ManifestWithoutTheTestCaIsRefused) {
  Fixture f;
  f.offer("0.2.0");
  f.config.ca_file.clear();  // the system's CAs do not know the loopback certificate
  auto r = f.run();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("certificate verification failed"));
}

TEST(Updater, ASecondInstallWhileOneRunsIsRefused) {
  Fixture f;
  f.offer("0.2.0");
  auto slow = Reply::text(200, f.archive);
  slow.delay = 1500ms;
  f.server.set("/a.tar.gz", slow);
  // The two updaters have nothing in common but f.state, so the refusal must come through that
  // shared state.
  Updater first(f.config, f.state), second(f.config, f.state);
  auto release = first.check();
  ASSERT_TRUE(release && *release);
  auto running =
      std::async(std::launch::async, [&] { return first.download_and_install(**release); });
  while (f.server.targets().size() < 2) std::this_thread::sleep_for(10ms);
  // Two requests on the server mean the first install has asked for the archive, and the 1500 ms
  // delay keeps it busy during this call.
  auto refused = second.download_and_install(**release);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "an update is already being installed");
  auto done = running.get();
  EXPECT_TRUE(done) << done.error();
  EXPECT_EQ(test::current_program(f.root), "#!/bin/sh\necho 0.2.0\n");
}

// An install clears what dead runs left and the versions older than the previous one; a run that
// installs nothing new removes nothing, so the rollback version survives a repeated offer.
TEST(Updater, AnInstallClearsOldVersionsAndDeadStagingButKeepsTheRollback) {
  Fixture f;
  for (const char* v : {"0.0.8", "0.0.9"}) fs::create_directories(f.root / "versions" / v / "bin");
  f.config.running_dir = "0.0.8";  // an older program still running keeps its tree
  const fs::path dead = f.root / ".update-dead01";
  fs::create_directories(dead / "unpacked");
  // The time is set after `unpacked` is created, because adding an entry to a directory renews its
  // modification time.
  fs::last_write_time(dead, fs::file_time_type::clock::now() - kStaleStagingAge - 1h);
  f.offer("0.2.0");
  auto r = f.run();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  auto versions = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(f.root / "versions"))
      names.insert(e.path().filename().string());
    return names;
  };
  // 0.0.9 goes as older than the version just replaced, 0.1.0 stays for a rollback, and 0.0.8
  // stays only because running_dir names it.
  EXPECT_EQ(versions(), (std::set<std::string>{"0.0.8", "0.1.0", "0.2.0"}));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(test::current_program(f.root), "#!/bin/sh\necho 0.2.0\n");

  r = f.run();  // 0.2.0 is offered again while 0.1.0 runs: already current, nothing changes
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(versions(), (std::set<std::string>{"0.0.8", "0.1.0", "0.2.0"}));
}

TEST(Updater, ACancelledDownloadEndsAtOnce) {
  Fixture f;
  f.offer("0.2.0");
  // The timeout is far above the 5 s allowed below, so an early end can only come from the cancel
  // flag.
  f.config.download_timeout = 30s;
  f.server.set("/a.tar.gz", Reply::hang());
  Updater updater(f.config, f.state);
  auto release = updater.check();
  ASSERT_TRUE(release && *release);
  auto running =
      std::async(std::launch::async, [&] { return updater.download_and_install(**release); });
  while (f.server.targets().size() < 2) std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  f.state->cancel = true;
  auto r = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "network: cancelled");
}

}  // namespace
}  // namespace zoplin::updater
