// The in-memory secret store keeps one item per service and account, byte for byte.
#include "platform/memory_secret_store.hpp"

#include <gtest/gtest.h>

namespace zoplin::platform {
namespace {

TEST(MemorySecretStore, KeepsOneItemPerServiceAndAccount) {
  MemorySecretStore store;
  const std::string binary("a\0b", 3);
  ASSERT_TRUE(store.set("svc", "one", "label", binary));
  ASSERT_TRUE(store.set("svc", "two", "label", "second"));
  ASSERT_TRUE(store.set("other", "one", "label", "third"));
  EXPECT_EQ(store.get("svc", "one").value(), binary);
  EXPECT_EQ(store.get("svc", "two").value(), "second");
  EXPECT_EQ(store.get("other", "one").value(), "third");
  EXPECT_EQ(store.get("svc", "three").value(), std::nullopt);

  ASSERT_TRUE(store.set("svc", "one", "label", "replaced"));
  EXPECT_EQ(store.get("svc", "one").value(), "replaced");
  ASSERT_TRUE(store.remove("svc", "one"));
  EXPECT_EQ(store.get("svc", "one").value(), std::nullopt);
  EXPECT_EQ(store.get("other", "one").value(), "third");
  EXPECT_TRUE(store.remove("svc", "one"));  // nothing to remove is a success
}

}  // namespace
}  // namespace zoplin::platform
