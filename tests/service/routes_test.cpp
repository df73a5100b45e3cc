// The quick routes: "/version", "/launch", "/healthz" and the update files.
#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/service_fixture.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;

// Checks the HTTP service from outside: a test may edit a config, starts a ServiceFixture on it,
// sends requests and compares status and body exactly. Configs are finished before the fixture is
// built, while update files are also written later, under a running service. The launch helper
// posts the given headers with an empty body. It throws when no client or no answer is to be had,
// so a refusal such as 400 still comes back as a response to compare.
http::Response launch(ServiceFixture& s, http::Headers headers) {
  auto client = http::Client::create();
  if (!client) throw std::runtime_error(client.error());
  auto r = client->send({"POST", s.url("/launch"), std::move(headers), ""});
  if (!r) throw std::runtime_error(r.error());
  return std::move(*r);
}

TEST(ServiceRoutes, VersionAnswersTheConfiguredReleaseOr404) {
  {
    // The default config names no version. The inner scope ends this instance before the
    // configured one starts.
    ServiceFixture s;
    auto r = s.get("/version");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":{"message":"no version published"}})");
  }
  auto config = service_config({});
  config.latest_version = "0.2.0";
  config.download_url = "https://zoplin.app/download";
  ServiceFixture s(config);
  auto r = s.get("/version");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"url":"https://zoplin.app/download","version":"0.2.0"})");
}

TEST(ServiceRoutes, VersionAnswersFromTheServedManifestOnceItNamesOne) {
  TempDir dir;
  auto config = service_config({});
  config.updates = dir.path();
  config.latest_version = "0.1.0";
  ServiceFixture s(config);
  struct Case {
    // The null row has to stay first: it writes nothing, and no row removes the latest.json an
    // earlier one left.
    const char* manifest;  // nullptr: none
    const char* version;
  } cases[] = {
      {nullptr, "0.1.0"},
      {R"({"version":"0.3.0","platforms":{}})", "0.3.0"},
      {R"({"platforms":{}})", "0.1.0"},
      {"not json", "0.1.0"},
  };
  // One running service answers every row, so a changed manifest must count without a restart.
  // Falling back to 0.1.0 after 0.3.0 shows that the earlier manifest's version is not kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest ? c.manifest : "none");
    if (c.manifest) write_file(dir.path() / "latest.json", c.manifest);
    auto r = s.get("/version");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, fmt::format(R"({{"url":"","version":"{}"}})", c.version));
  }
  // With no configured version to fall back on, the manifest alone is enough to turn the 404 into
  // an answer.
  auto bare = service_config({});
  bare.updates = dir.path();
  write_file(dir.path() / "latest.json", R"({"version":"0.3.0"})");
  ServiceFixture only_manifest(bare);
  EXPECT_EQ(only_manifest.get("/version").body, R"({"url":"","version":"0.3.0"})");
}

TEST(ServiceRoutes, LaunchNoticesNeedADeviceAndAVersion) {
  ServiceFixture s;
  EXPECT_EQ(launch(s, {{"x-zoplin-device", "dev-1"}, {"x-zoplin-version", "0.1.12"}}).status, 204);
  EXPECT_EQ(launch(s, {{"x-zoplin-device", "dev-1"}}).status, 400);
  // A version that is present but malformed is refused just as a missing one is.
  EXPECT_EQ(launch(s, {{"x-zoplin-device", "dev-1"}, {"x-zoplin-version", "0.1.12; rm"}}).status,
            400);
  EXPECT_EQ(launch(s, {{"x-zoplin-version", "0.1.12"}}).status, 400);
}

TEST(ServiceRoutes, HealthzAnswersOk) {
  ServiceFixture s;
  auto r = s.get("/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
}

TEST(ServiceRoutes, UpdateFilesComeFromTheDirectoryAndNothingElse) {
  TempDir dir;
  TempDir outside;
  write_file(outside.path() / "secret", "not for you");
  auto config = service_config({});
  config.updates = dir.path();
  ServiceFixture s(config);
  // No manifest yet: no update.
  EXPECT_EQ(s.get("/update/latest.json").status, 204);
  const std::string manifest = R"({"version":"0.2.0","platforms":{}})";
  write_file(dir.path() / "latest.json", manifest);
  // The length is given because the bytes end in a NUL, at which a plain C string would stop after
  // three.
  write_file(dir.path() / "zoplin-0.2.0-linux-x86_64.tar.gz", std::string("\x1f\x8b\x08\0", 4));
  fs::create_symlink(outside.path() / "secret", dir.path() / "linked");
  auto r = s.get("/update/latest.json");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, manifest);
  EXPECT_EQ(http::find_header(r.headers, "content-type").value_or(""), "application/json");
  auto archive = s.get("/update/zoplin-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(archive.status, 200);
  EXPECT_EQ(archive.body, std::string("\x1f\x8b\x08\0", 4));
  // The link is the one path here that leads to the outside text, so the body is checked as well
  // as the status.
  for (const char* path : {"/update/linked", "/update/..%2Fsecret", "/update/.hidden",
                           "/update/missing.tar.gz", "/update/a/b"}) {
    SCOPED_TRACE(path);
    auto refused = s.get(path);
    EXPECT_EQ(refused.status, 404);
    EXPECT_THAT(refused.body, ::testing::Not(::testing::HasSubstr("not for you")));
  }
}

// No directory configured gives 404, unlike a configured directory still without a manifest, which
// gives 204.
TEST(ServiceRoutes, WithoutAnUpdateDirectoryThereAreNoUpdateRoutes) {
  ServiceFixture s;
  EXPECT_EQ(s.get("/update/latest.json").status, 404);
}

}  // namespace
}  // namespace zoplin::test
