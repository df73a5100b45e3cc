// The key store's choice between the Secret Service and the in-memory test store, and masking.
#include "keychain/keychain.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <unicode/utf8.h>

#include "platform/linux/secret_service.hpp"
#include "util/system.hpp"

namespace zoplin::keychain {
namespace {

// The process-wide store of test mode: empty at start, gone at exit.
struct MemoryStore {
  std::mutex mutex;
  std::optional<std::string> key;
};

MemoryStore& mem() {
  static MemoryStore store;
  return store;
}

// The offset just past the character at i; an invalid byte sequence counts as one character.
std::size_t next_char(std::string_view s, std::size_t i) {
  auto pos = static_cast<std::int32_t>(i);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  UChar32 c;
  U8_NEXT(bytes, pos, static_cast<std::int32_t>(s.size()), c);
  (void)c;
  return static_cast<std::size_t>(pos);
}

bool valid_utf8(std::string_view s) {
  std::int32_t pos = 0;
  const auto length = static_cast<std::int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  while (pos < length) {
    UChar32 c;
    U8_NEXT(bytes, pos, length, c);
    if (c < 0) return false;
  }
  return true;
}

bool test_mode() {
  auto value = util::env_var("ZOPLIN_TEST_KEYCHAIN");
  return value && valid_utf8(value->c_str());
}

constexpr std::string_view kOpenRouterPrefix = "sk-or-";
constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

}  // namespace

std::optional<std::string> get_key() {
  if (test_mode()) {
    std::lock_guard guard(mem().mutex);
    return mem().key;
  }
  auto found = platform::linux::secret_service::lookup();
  if (!found) return std::nullopt;
  return std::move(*found);
}

Result<void> set_key(std::string_view key) {
  if (test_mode()) {
    std::lock_guard guard(mem().mutex);
    mem().key = std::string(key);
    return ok();
  }
  return platform::linux::secret_service::store(key);
}

Result<void> delete_key() {
  if (test_mode()) {
    std::lock_guard guard(mem().mutex);
    mem().key.reset();
    return ok();
  }
  return platform::linux::secret_service::clear();
}

std::string masked(std::string_view key) {
  std::string_view visible;
  if (key.starts_with(kOpenRouterPrefix)) {
    visible = kOpenRouterPrefix;
  } else {
    std::size_t end = 0;
    for (int chars = 0; chars < 4 && end < key.size(); ++chars) end = next_char(key, end);
    visible = key.substr(0, end);
  }
  return std::string(visible) + std::string(kBullets);
}

}  // namespace zoplin::keychain
