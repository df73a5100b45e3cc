// A secret store in process memory: the test runs' store (ZOPLIN_TEST_KEYCHAIN) and the fake
// platform's. Empty at start, gone at exit; safe from any thread.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_store.hpp"

namespace zoplin::platform {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override;
  Result<void> set(std::string_view service, std::string_view account, std::string_view label,
                   std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view account) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace zoplin::platform
