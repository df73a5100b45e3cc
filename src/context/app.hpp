// App: the application context for the whole run. It owns the platform, the clock and sleeper it
// was made with, the fixed set of state start-up brings up (database, runtime, session manager,
// overlay state, buffer manager, daemon state), each behind its own typed accessor, and one value
// of each type the features keep for the run (context/feature_state.hpp lists them and their
// lifetime). The state types live in higher layers: they are declared here and held in shared_ptr,
// whose deleter is captured where the type is complete.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "context/feature_state.hpp"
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

  // The feature state of type T, made from `args` by the first call that asks for it; a later call
  // gets that value and leaves its arguments unused. T is made outside the App's lock, so its
  // constructor may ask the App for more; of two first calls at once, one value stays.
  template <class T, class... Args>
  std::shared_ptr<T> state(Args&&... args) {
    if (auto held = try_state<T>()) return held;
    auto made = std::make_shared<T>(std::forward<Args>(args)...);
    std::lock_guard guard(mutex_);
    auto& slot = feature_state_[feature_index<T>()];
    if (!slot) slot = std::move(made);
    return std::static_pointer_cast<T>(slot);
  }

  // The feature state of type T when a call of state<T>() made it, else null; never makes one.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard guard(mutex_);
    return std::static_pointer_cast<T>(feature_state_[feature_index<T>()]);
  }

 private:
  template <class T>
  static constexpr std::size_t feature_index() {
    constexpr std::size_t at = index_in<T>(FeatureState{});
    static_assert(at < length_of(FeatureState{}),
                  "the App holds only the feature state context/feature_state.hpp lists");
    return at;
  }

  platform::Platform platform_;
  std::string app_id_;
  bool dev_instance_;
  const util::Clock* clock_;
  runtime::Sleeper* sleeper_;
  std::shared_ptr<buffer::RefillSources> refill_sources_;

  // Destroyed from the last declared up: the feature state first, the database last.
  Slot<db::Db> db_{"database"};
  Slot<runtime::Runtime> runtime_{"runtime"};
  Slot<sessions::SessionManager> sessions_{"session manager"};
  Slot<overlay::OverlayState> overlay_{"overlay state"};
  Slot<buffer::BufferManager> buffer_{"buffer manager"};
  Slot<daemon::DaemonState> daemon_{"daemon state"};

  mutable std::mutex mutex_;
  // In the list's order, so that the array's destruction takes them from the last listed up.
  std::array<std::shared_ptr<void>, length_of(FeatureState{})> feature_state_;
};

}  // namespace zoplin::context

// The handle every layer takes, so it is named without a qualifier.
namespace zoplin {
using context::App;
using context::AppOptions;
}  // namespace zoplin
