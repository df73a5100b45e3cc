// libsecret calls for the items of the secret store, and the choice of the test mode's memory
// store.
#include "platform/linux/secret_service.hpp"

#include <string>

#include <libsecret/secret.h>

#include "platform/memory_secret_store.hpp"
#include "util/system.hpp"
#include "util/unicode.hpp"

namespace zoplin::platform::linux {
namespace {

// Items are matched by service and account alone, so the item is found whatever wrote it.
const SecretSchema* schema() {
  // Static, because callers get a pointer to it. The entry with the null name ends the attribute
  // list.
  static const SecretSchema s = {"com.zoplin.app.ApiKey",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Deleters that let unique_ptr release what libsecret hands over, on early returns too.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes ownership of `raw` and frees it on return, so the caller must not use it afterwards. A
// null error or one without a message gives the general text.
Err error_text(GError* raw) {
  ErrorPtr e(raw);
  return Err{e && e->message ? e->message : "unknown Secret Service error"};
}

// A value that is not valid UTF-8 counts as unset, which leaves the real service in use.
bool test_mode() {
  auto value = util::env_var("ZOPLIN_TEST_KEYCHAIN");
  return value && util::text::valid_utf8(*value);
}

// The process-wide store of test mode: every run store of the process shares it.
MemorySecretStore& memory() {
  // Built on first use and kept until the process ends, so secrets set through one RunSecretStore
  // outlive it and are seen by the next.
  static MemorySecretStore store;
  return store;
}

// Picks the store at each call, as the environment may change between calls.
class RunSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override {
    return pick().get(service, account);
  }
  Result<void> set(std::string_view service, std::string_view account, std::string_view label,
                   std::string_view secret) override {
    return pick().set(service, account, label, secret);
  }
  Result<void> remove(std::string_view service, std::string_view account) override {
    return pick().remove(service, account);
  }

 private:
  // The cast gives both branches the common base type, without which the conditional would not
  // compile. Nothing is copied between the two stores: a secret set in one is not found in the
  // other after the variable changes.
  SecretStore& pick() { return test_mode() ? static_cast<SecretStore&>(memory()) : real_; }
  SecretServiceStore real_;
};

}  // namespace

// libsecret wants NUL-terminated attribute values.
Result<std::optional<std::string>> SecretServiceStore::get(std::string_view service,
                                                           std::string_view account) {
  // A string_view need not end in NUL, so the copies supply it; they must live until the call
  // returns. The final nullptr of the call ends its list of name and value pairs.
  const std::string service_z(service), account_z(account);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service_z.c_str(),
                                         "account", account_z.c_str(), nullptr));
  // Must come before the null test: a null value stands for both a failure and a missing item, and
  // only `error` tells them apart. A missing item is a success holding nothing.
  if (error) return error_text(error);
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copied by length, so NUL bytes inside the secret survive, and copied before `value` releases
  // the memory that `bytes` points into.
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void> SecretServiceStore::set(std::string_view service, std::string_view account,
                                     std::string_view label, std::string_view secret) {
  const std::string service_z(service), account_z(account), label_z(label);
  // The explicit length spares the secret a terminating NUL and keeps any NUL bytes within it. The
  // SecretValue holds its own copy of the bytes.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  // An item in the collection with the same service and account is updated, not doubled. The label
  // is only for display and plays no part in finding the item.
  gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label_z.c_str(), value.get(), nullptr, &error, "service",
      service_z.c_str(), "account", account_z.c_str(), nullptr);
  if (error) return error_text(error);
  // Covers a FALSE that came without a GError, so a secret that was not stored is not reported as
  // success.
  if (!stored) return Err{"the Secret Service did not store the key"};
  return ok();
}

// Only a GError fails the call, so removing an item twice succeeds both times.
Result<void> SecretServiceStore::remove(std::string_view service, std::string_view account) {
  const std::string service_z(service), account_z(account);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_z.c_str(), "account",
                             account_z.c_str(), nullptr);
  if (error) return error_text(error);
  return ok();
}

// Each call makes a new object, yet in test mode they all reach the same contents.
std::unique_ptr<SecretStore> run_secret_store() { return std::make_unique<RunSecretStore>(); }

}  // namespace zoplin::platform::linux
