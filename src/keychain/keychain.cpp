// The API key's item in the secret store, and masking.
#include "keychain/keychain.hpp"

#include "util/unicode.hpp"

namespace zoplin::keychain {
namespace {

constexpr std::string_view kOpenRouterPrefix = "sk-or-";
constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

}  // namespace

std::optional<std::string> get_key(platform::SecretStore& store) {
  auto found = store.get(kService, kAccount);
  if (!found) return std::nullopt;
  return std::move(*found);
}

// The service and account pair is the same in all three calls, so this writes the item that
// get_key reads and delete_key removes.
Result<void> set_key(platform::SecretStore& store, std::string_view key) {
  return store.set(kService, kAccount, kLabel, key);
}

Result<void> delete_key(platform::SecretStore& store) { return store.remove(kService, kAccount); }

std::string masked(std::string_view key) {
  std::string_view visible;
  if (key.starts_with(kOpenRouterPrefix)) {
    visible = kOpenRouterPrefix;
  } else {
    // `end` counts bytes while `chars` counts characters, so the cut does not split a multi-byte
    // one: "éabcd" moves `end` through 2, 3, 4 and 5 and shows "éabc". An empty key skips the loop
    // and leaves only bullets.
    std::size_t end = 0;
    for (int chars = 0; chars < 4 && end < key.size(); ++chars)
      end = util::text::next_char(key, end);
    visible = key.substr(0, end);
  }
  return std::string(visible) + std::string(kBullets);
}

}  // namespace zoplin::keychain
