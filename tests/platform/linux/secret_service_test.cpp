// The key store against a real Secret Service: a private D-Bus session bus and gnome-keyring,
// started for this test alone. Skipped when either program is missing or does not come up.
#include "platform/linux/secret_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "keychain/keychain.hpp"
#include "support/test_env.hpp"

extern char** environ;

namespace zoplin::keychain {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process started with separate arguments; its stdin and stdout are pipes when asked
// for. Terminated and reaped by its owner.
struct Child {
  pid_t pid = -1;
  int in = -1;   // our end of its stdin
  int out = -1;  // our end of its stdout

  static std::optional<Child> spawn(const fs::path& program, std::vector<std::string> args,
                                    const fs::path& log) {
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0) return std::nullopt;
    if (::pipe(out_pipe) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    int rc = posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    c.in = in_pipe[1];
    c.out = out_pipe[0];
    if (rc != 0) {
      c.pid = -1;
      return std::nullopt;
    }
    return c;
  }

  // One line of its stdout, waiting at most `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) const {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char ch;
      if (::read(out, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return line;
      line.push_back(ch);
    }
    return std::nullopt;
  }

  void close_stdin() {
    if (in >= 0) ::close(in);
    in = -1;
  }

  void stop() {
    close_stdin();
    if (out >= 0) ::close(out);
    out = -1;
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

// A bus that starts no service on demand, so nothing but our keyring answers.
std::string bus_config(const fs::path& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path=" +
         socket.string() +
         "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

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
