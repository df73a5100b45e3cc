// The test executables' entry: GoogleMock, a private home for the whole process, and the daemon's
// process-wide state fresh for each test. In its own file so that a benchmark linking the support
// library keeps its own main.
#include <stdlib.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/token.hpp"
#include "daemon/write_errors.hpp"

namespace zoplin::test {
namespace fs = std::filesystem;
namespace {

// Points HOME, the XDG directories and the key store at a private directory for the whole test
// process, so no test can touch the real home.
class IsolatedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/zoplin-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("ZOPLIN_TEST_ROOT", root_.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "xdg-cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "xdg-state").c_str(), 1);
    ::setenv("ZOPLIN_TEST_KEYCHAIN", "1", 1);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

// A program serves one daemon for its whole run, so the daemon's token and its failed-write limit
// are process-wide. CTest runs each test in a process of its own; a test binary run whole gives
// each test the same fresh state.
class FreshProcessState : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*info*/) override {
    daemon::auth::reset_token();
    daemon::reset_write_errors();
  }
};

}  // namespace
}  // namespace zoplin::test

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zoplin::test::IsolatedEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new zoplin::test::FreshProcessState);
  return RUN_ALL_TESTS();
}
