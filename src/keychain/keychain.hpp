// The OpenRouter API key, kept in the platform's secret store (service "com.zoplin.app", account
// "openrouter_api_key") and never in the database, a file or a log. A real run's store is the
// Secret Service, or process memory while ZOPLIN_TEST_KEYCHAIN is set (platform/linux).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"
#include "util/result.hpp"

namespace zoplin::keychain {

inline constexpr std::string_view kService = "com.zoplin.app";
inline constexpr std::string_view kAccount = "openrouter_api_key";
inline constexpr std::string_view kLabel = "Zoplin OpenRouter API key";

// The stored key, or none. Never fails: an unreachable or refusing store looks like no key.
std::optional<std::string> get_key(platform::SecretStore& store);

// Stores the key, replacing any stored one; fails with the store's own error text.
Result<void> set_key(platform::SecretStore& store, std::string_view key);

// Removes the stored key; succeeds also when none was stored.
Result<void> delete_key(platform::SecretStore& store);

// The key for display: "sk-or-" when the key opens with OpenRouter's prefix, else its first four
// characters (the whole key when shorter), then eight U+2022 bullets whatever the length.
std::string masked(std::string_view key);

}  // namespace zoplin::keychain
