// The key store against a real Secret Service: a private D-Bus session bus and gnome-keyring,
// started for this test alone. Skipped when either program is missing or does not come up.
#include "platform/linux/secret_service.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "keychain/keychain.hpp"
#include "support/private_bus.hpp"
#include "support/test_env.hpp"

namespace zoplin::keychain {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bus_config;
using test::Child;
using test::find_program;

// True once the keyring's default collection answers.
bool wait_for_default_collection(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection* c =
        service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_NONE, nullptr, &error)
                : nullptr;
    if (error) g_error_free(error);
    if (service) g_object_unref(service);
    if (c) {
      g_object_unref(c);
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The item read with nothing but its service and account attributes.
std::optional<std::string> lookup_by_attributes() {
  static const SecretSchema plain = {"org.example.Other",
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
  gchar* found = secret_password_lookup_sync(&plain, nullptr, nullptr, "service", "com.zoplin.app",
                                             "account", "openrouter_api_key", nullptr);
  if (!found) return std::nullopt;
  std::string key = found;
  secret_password_free(found);
  return key;
}

class RealSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bus_daemon = find_program("dbus-daemon");
    auto keyring = find_program("gnome-keyring-daemon");
    if (!bus_daemon || !keyring)
      GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed "
                      "(scripts/bootstrap installs them)";
    test::write_file(dir_.path() / "bus.conf", bus_config(dir_.path() / "bus"));
    fs::path log = dir_.path() / "daemons.log";
    bus_ = Child::spawn(
        *bus_daemon,
        {"--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork", "--print-address=1"},
        log);
    std::optional<std::string> address = bus_ ? bus_->read_line(5s) : std::nullopt;
    if (!address || address->empty())
      GTEST_SKIP() << "no D-Bus session bus could be started: " << test::read_file(log);
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", address->c_str());

    // A fresh keyring directory: the daemon creates its login keyring there.
    data_env_.emplace("XDG_DATA_HOME", (dir_.path() / "data").c_str());
    keyring_ = Child::spawn(*keyring, {"--foreground", "--unlock", "--components=secrets"}, log);
    if (keyring_) {
      // The unlock password, read until end of input; it creates the login keyring. An empty
      // one would need a prompt, which cannot be shown without a display.
      const char password[] = "zoplin-test";
      [[maybe_unused]] auto n = ::write(keyring_->in, password, sizeof password - 1);
      keyring_->close_stdin();
    }
    if (!keyring_ || !wait_for_default_collection(10s))
      GTEST_SKIP() << "gnome-keyring did not come up on the private bus: " << test::read_file(log);
  }

  void TearDown() override {
    // Drop libsecret's proxy and the process's bus connection before the bus goes away, or
    // GDBus would end the process when the connection closes. GDBus keeps that closed connection
    // for the rest of the process, so the test runs once per process (as ctest runs it).
    secret_service_disconnect();
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    if (keyring_) keyring_->stop();
    if (bus_) bus_->stop();
  }

  test::TempDir dir_;
  test::ScopedEnv test_mode_{"ZOPLIN_TEST_KEYCHAIN", nullptr};  // the real store, not memory
  platform::linux::SecretServiceStore store_;
  std::optional<test::ScopedEnv> bus_env_, data_env_;
  std::optional<Child> bus_, keyring_;
};

TEST_F(RealSecretService, StoresReadsReplacesAndDeletesTheItem) {
  EXPECT_EQ(get_key(store_), std::nullopt);
  ASSERT_TRUE(delete_key(store_));

  auto stored = set_key(store_, "sk-or-v1-first");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(get_key(store_), "sk-or-v1-first");
  ASSERT_TRUE(set_key(store_, "sk-or-v1-second"));
  EXPECT_EQ(get_key(store_), "sk-or-v1-second");
  // One item, named by service and account alone.
  EXPECT_EQ(lookup_by_attributes(), "sk-or-v1-second");

  ASSERT_TRUE(delete_key(store_));
  EXPECT_EQ(get_key(store_), std::nullopt);
  EXPECT_EQ(lookup_by_attributes(), std::nullopt);
  EXPECT_TRUE(delete_key(store_));
}

}  // namespace
}  // namespace zoplin::keychain
