// The API key over a real run's secret store: masking, the test mode's memory store and an
// unreachable Secret Service.
#include "keychain/keychain.hpp"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/secret_service.hpp"
#include "support/test_env.hpp"

namespace zoplin::keychain {
namespace {

const std::string kBullets = "••••••••";

TEST(KeychainMasked, ShowsThePrefixOrTheFirstFourCharacters) {
  struct Case {
    const char* key;
    std::string want;
  } cases[] = {
      {"sk-or-v1-0123456789abcdef", "sk-or-" + kBullets},
      {"sk-or-", "sk-or-" + kBullets},
      {"abcdefghij", "abcd" + kBullets},
      {"sk-o", "sk-o" + kBullets},
      {"ab", "ab" + kBullets},
      {"", kBullets},
      {"éàüö", "éàüö" + kBullets},
      {"日本語のキー", "日本語の" + kBullets},
      {"😀😀😀😀😀", "😀😀😀😀" + kBullets},
  };
  for (const auto& c : cases) EXPECT_EQ(masked(c.key), c.want) << c.key;
}

TEST(KeychainMemory, SetGetReplaceAndDelete) {
  auto store = platform::linux::run_secret_store();
  for (const char* mode : {"1", ""}) {  // the empty value selects test mode too
    test::ScopedEnv env("ZOPLIN_TEST_KEYCHAIN", mode);
    ASSERT_TRUE(delete_key(*store));
    EXPECT_EQ(get_key(*store), std::nullopt);
    EXPECT_TRUE(delete_key(*store));  // nothing stored is still a success

    ASSERT_TRUE(set_key(*store, "sk-or-first"));
    EXPECT_EQ(get_key(*store), "sk-or-first");
    ASSERT_TRUE(set_key(*store, std::string("sk-or-\0second", 13)));
    EXPECT_EQ(get_key(*store), std::string("sk-or-\0second", 13));

    ASSERT_TRUE(delete_key(*store));
    EXPECT_EQ(get_key(*store), std::nullopt);
  }
}

// Outside test mode the Secret Service is used, and when none can be reached the library's error
// comes back: nothing falls back to a file or to memory.
TEST(KeychainSecretService, UnreachableServiceReportsTheLibraryError) {
  auto store = platform::linux::run_secret_store();
  test::TempDir dir;
  std::string no_bus = "unix:path=" + (dir.path() / "no-bus").string();
  for (const char* invalid_mode : {static_cast<const char*>(nullptr), "\xff\xfe"}) {
    test::ScopedEnv mode("ZOPLIN_TEST_KEYCHAIN", invalid_mode);
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str());
    auto stored = set_key(*store, "sk-or-unreachable");
    ASSERT_FALSE(stored);
    EXPECT_FALSE(stored.error().empty());
    EXPECT_EQ(get_key(*store), std::nullopt);
    EXPECT_FALSE(delete_key(*store));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  test::ScopedEnv mode("ZOPLIN_TEST_KEYCHAIN", "1");
  EXPECT_EQ(get_key(*store), std::nullopt);  // the memory store was not touched either
}

}  // namespace
}  // namespace zoplin::keychain
