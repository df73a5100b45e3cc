// The key store's choice between the Secret Service and the in-memory test store, and masking.
#include "keychain/keychain.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/linux/secret_service.hpp"
#include "util/system.hpp"
#include "util/unicode.hpp"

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

bool test_mode() {
  auto value = util::env_var("ZOPLIN_TEST_KEYCHAIN");
  return value && util::text::valid_utf8(*value);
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
    for (int chars = 0; chars < 4 && end < key.size(); ++chars)
      end = util::text::next_char(key, end);
    visible = key.substr(0, end);
  }
  return std::string(visible) + std::string(kBullets);
}

}  // namespace zoplin::keychain
