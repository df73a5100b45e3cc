// The OpenRouter API key, kept in the Secret Service (service "com.zoplin.app", account
// "openrouter_api_key") and never in the database, a file or a log. While ZOPLIN_TEST_KEYCHAIN is
// set (to any valid UTF-8 value, the empty one included) every call works on a store in process
// memory instead; the variable is read at each call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::keychain {

// The stored key, or none. Never fails: an unreachable or refusing store looks like no key.
std::optional<std::string> get_key();

// Stores the key, replacing any stored one; fails with the store's own error text.
Result<void> set_key(std::string_view key);

// Removes the stored key; succeeds also when none was stored.
Result<void> delete_key();

// The key for display: "sk-or-" when the key opens with OpenRouter's prefix, else its first four
// characters (the whole key when shorter), then eight U+2022 bullets whatever the length.
std::string masked(std::string_view key);

}  // namespace zoplin::keychain
