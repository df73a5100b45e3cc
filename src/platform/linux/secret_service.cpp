// libsecret calls for the key item. The binary value API carries the key with its length, so a
// key is stored and read back byte for byte.
#include "platform/linux/secret_service.hpp"

#include <memory>

#include <libsecret/secret.h>

namespace zoplin::platform::linux::secret_service {
namespace {

// Items are matched by service and account alone, so the item is found whatever wrote it.
const SecretSchema* schema() {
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

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

Err error_text(GError* raw) {
  ErrorPtr e(raw);
  return Err{e && e->message ? e->message : "unknown Secret Service error"};
}

// NUL-terminated copies for the C interface. NOLINTBEGIN(cert-err58-cpp): two short strings made
// before main; an allocation failure then ends the program before anything has run.
const std::string kServiceZ(kService);
const std::string kAccountZ(kAccount);
// NOLINTEND(cert-err58-cpp)

}  // namespace

Result<std::optional<std::string>> lookup() {
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", kServiceZ.c_str(),
                                         "account", kAccountZ.c_str(), nullptr));
  if (error) return error_text(error);
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void> store(std::string_view key) {
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
  GError* error = nullptr;
  gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Zoplin OpenRouter API key", value.get(), nullptr,
      &error, "service", kServiceZ.c_str(), "account", kAccountZ.c_str(), nullptr);
  if (error) return error_text(error);
  if (!stored) return Err{"the Secret Service did not store the key"};
  return ok();
}

Result<void> clear() {
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(schema(), nullptr, &error, "service", kServiceZ.c_str(), "account",
                             kAccountZ.c_str(), nullptr);
  if (error) return error_text(error);
  return ok();
}

}  // namespace zoplin::platform::linux::secret_service
