// The test executables' entry: GoogleMock, and a private home for the whole process. In its own
// file so that a benchmark linking the support library keeps its own main.
#include <stdlib.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zoplin::test

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zoplin::test::IsolatedEnvironment);
  return RUN_ALL_TESTS();
}
