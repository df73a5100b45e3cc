// The in-memory secret store's guarded map.
#include "platform/memory_secret_store.hpp"

namespace zoplin::platform {

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view service,
                                                          std::string_view account) {
  std::lock_guard guard(mutex_);
  // The pair keeps the two parts apart: "a" with "bc" and "ab" with "c" are different items, which
  // joined strings would confuse.
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<std::string>();
  // The secret is copied while the lock is held, so a later set or remove cannot change what the
  // caller got.
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::set(std::string_view service, std::string_view account,
                                    std::string_view /*label*/, std::string_view secret) {
  std::lock_guard guard(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return ok();
}

Result<void> MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard guard(mutex_);
  // Erasing a key that is not there does nothing, which makes removing twice a success.
  items_.erase({std::string(service), std::string(account)});
  return ok();
}

}  // namespace zoplin::platform
