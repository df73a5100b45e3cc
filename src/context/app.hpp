// App: the application context for the whole run. It owns the platform, the clock and sleeper it
// was made with, and the fixed set of state start-up brings up (database, runtime, session manager,
// overlay state, buffer manager, daemon state), each behind its own typed accessor; a small
// registry keeps the open set (the shell's periodic tasks and similar). The state types live in
// higher layers: they are declared here and held in shared_ptr, whose deleter is captured where
// the type is complete.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "platform/platform.hpp"

namespace zoplin::util {
class Clock;
}  // namespace zoplin::util
namespace zoplin::runtime {
class Runtime;
class Sleeper;
}  // namespace zoplin::runtime
namespace zoplin::db {
class Db;
}  // namespace zoplin::db
namespace zoplin::sessions {
class SessionManager;
}  // namespace zoplin::sessions
namespace zoplin::overlay {
class OverlayState;
}  // namespace zoplin::overlay
namespace zoplin::buffer {
class BufferManager;
struct RefillSources;
}  // namespace zoplin::buffer
namespace zoplin::daemon {
class DaemonState;
}  // namespace zoplin::daemon

namespace zoplin::context {

// What an App is made with besides its platform and identifier. Tests hand in virtual time, a
// sleeper that does not sleep, a daemon on a free port and refills that stay on loopback here.
struct AppOptions {
  const util::Clock* clock = nullptr;   // the system clock when null; outlives the App
  runtime::Sleeper* sleeper = nullptr;  // the real sleeper when null; outlives the App
  std::shared_ptr<daemon::DaemonState> daemon_state{};      // start-up makes one when null
  std::shared_ptr<buffer::RefillSources> refill_sources{};  // the built-in feeds when null
};

// Reports state that start-up never set and aborts: a programming error.
[[noreturn]] void missing_state(const char* name);

// One typed slot: the first value set stays; reads are thread-safe.
template <class T>
class Slot {
 public:
  explicit Slot(const char* name) : name_(name) {}

  std::shared_ptr<T> set(std::shared_ptr<T> value) {
    std::lock_guard guard(mutex_);
    if (!value_) value_ = std::move(value);
    return value_;
  }
  std::shared_ptr<T> get() const {
    std::lock_guard guard(mutex_);
    return value_;
  }
  T& require() const {
    auto p = get();
    if (!p) missing_state(name_);
    return *p;  // the App holds the value for the rest of the run
  }

 private:
  const char* name_;
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

class App {
 public:
  App(platform::Platform platform, std::string app_id, AppOptions options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Platform& platform() { return platform_; }
  const std::string& app_id() const { return app_id_; }
  // True for the development instance (an identifier ending in ".dev").
  bool dev_instance() const { return dev_instance_; }
  const util::Clock& clock() const { return *clock_; }
  runtime::Sleeper& sleeper() const { return *sleeper_; }
  // The refill sources the App was made with, or null for the built-in ones.
  const buffer::RefillSources* refill_sources() const { return refill_sources_.get(); }

  // The fixed state. The plain accessor aborts when start-up has not set the value; try_ gives
  // null; set_ keeps the first value set and returns the one that stays.
  db::Db& db() const { return db_.require(); }
  std::shared_ptr<db::Db> try_db() const { return db_.get(); }
  std::shared_ptr<db::Db> set_db(std::shared_ptr<db::Db> v) { return db_.set(std::move(v)); }

  runtime::Runtime& runtime() const { return runtime_.require(); }
  std::shared_ptr<runtime::Runtime> try_runtime() const { return runtime_.get(); }
  std::shared_ptr<runtime::Runtime> set_runtime(std::shared_ptr<runtime::Runtime> v) {
    return runtime_.set(std::move(v));
  }

  sessions::SessionManager& session_manager() const { return sessions_.require(); }
  std::shared_ptr<sessions::SessionManager> try_session_manager() const { return sessions_.get(); }
  std::shared_ptr<sessions::SessionManager> set_session_manager(
      std::shared_ptr<sessions::SessionManager> v) {
    return sessions_.set(std::move(v));
  }

  overlay::OverlayState& overlay_state() const { return overlay_.require(); }
  std::shared_ptr<overlay::OverlayState> try_overlay_state() const { return overlay_.get(); }
  std::shared_ptr<overlay::OverlayState> set_overlay_state(
      std::shared_ptr<overlay::OverlayState> v) {
    return overlay_.set(std::move(v));
  }

  buffer::BufferManager& buffer_manager() const { return buffer_.require(); }
  std::shared_ptr<buffer::BufferManager> try_buffer_manager() const { return buffer_.get(); }
  std::shared_ptr<buffer::BufferManager> set_buffer_manager(
      std::shared_ptr<buffer::BufferManager> v) {
    return buffer_.set(std::move(v));
  }

  daemon::DaemonState& daemon_state() const { return daemon_.require(); }
  std::shared_ptr<daemon::DaemonState> try_daemon_state() const { return daemon_.get(); }
  std::shared_ptr<daemon::DaemonState> set_daemon_state(std::shared_ptr<daemon::DaemonState> v) {
    return daemon_.set(std::move(v));
  }

  // The open registry: registers a value of type T unless one is present; returns the value that
  // stays registered. The fixed state has its accessors above and is refused here.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    static_assert(!is_fixed<T>, "fixed state has its own accessor on App");
    std::lock_guard guard(mutex_);
    auto [it, inserted] = registry_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered value of type T, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    static_assert(!is_fixed<T>, "fixed state has its own accessor on App");
    std::lock_guard guard(mutex_);
    auto it = registry_.find(std::type_index(typeid(T)));
    if (it == registry_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  template <class T>
  static constexpr bool is_fixed =
      std::is_same_v<T, db::Db> || std::is_same_v<T, runtime::Runtime> ||
      std::is_same_v<T, sessions::SessionManager> || std::is_same_v<T, overlay::OverlayState> ||
      std::is_same_v<T, buffer::BufferManager> || std::is_same_v<T, daemon::DaemonState> ||
      std::is_same_v<T, buffer::RefillSources>;

  platform::Platform platform_;
  std::string app_id_;
  bool dev_instance_;
  const util::Clock* clock_;
  runtime::Sleeper* sleeper_;
  std::shared_ptr<buffer::RefillSources> refill_sources_;

  // Destroyed from the last declared up: the registry's tasks first, the database last.
  Slot<db::Db> db_{"database"};
  Slot<runtime::Runtime> runtime_{"runtime"};
  Slot<sessions::SessionManager> sessions_{"session manager"};
  Slot<overlay::OverlayState> overlay_{"overlay state"};
  Slot<buffer::BufferManager> buffer_{"buffer manager"};
  Slot<daemon::DaemonState> daemon_{"daemon state"};

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> registry_;
};

}  // namespace zoplin::context

// The handle every layer takes, so it is named without a qualifier.
namespace zoplin {
using context::App;
using context::AppOptions;
}  // namespace zoplin
