// The secret store of a real run: the Secret Service through libsecret, or, while
// ZOPLIN_TEST_KEYCHAIN is set to valid UTF-8 (the empty value included), one store in process
// memory shared by the whole process. The variable is read at each call; nothing ever falls back
// to a file.
#pragma once

#include <memory>

#include "platform/secret_store.hpp"

namespace zoplin::platform::linux {

// Items of the Secret Service's default collection, matched by service and account alone, so an
// item is found whatever wrote it. Values are binary: a secret is read back byte for byte.
class SecretServiceStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override;
  Result<void> set(std::string_view service, std::string_view account, std::string_view label,
                   std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view account) override;
};

// The Secret Service, or the process's memory store in test mode (see above).
std::unique_ptr<SecretStore> run_secret_store();

}  // namespace zoplin::platform::linux
