// The Secret Service side of the key store, through libsecret. Callers normally go through
// keychain.hpp, which picks this or the in-memory store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::platform::linux::secret_service {

inline constexpr std::string_view kService = "com.zoplin.app";
inline constexpr std::string_view kAccount = "openrouter_api_key";

// The stored key, none when no item exists, or the library's error text.
Result<std::optional<std::string>> lookup();

// Stores the key in the default collection, replacing an item with the same service and account.
Result<void> store(std::string_view key);

// Deletes the item; no item to delete is a success.
Result<void> clear();

}  // namespace zoplin::platform::linux::secret_service
