// Secrets kept outside the program's own files, one item per service and account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::platform {

// Calls may wait on another process (a keyring's unlock prompt): never on the main thread.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored secret, none when no item exists, or the store's error text.
  virtual Result<std::optional<std::string>> get(std::string_view service,
                                                 std::string_view account) = 0;
  // Stores the secret, replacing an item with the same service and account; `label` is the name
  // a keyring manager shows for it.
  virtual Result<void> set(std::string_view service, std::string_view account,
                           std::string_view label, std::string_view secret) = 0;
  // Deletes the item; none to delete is a success.
  virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace zoplin::platform
