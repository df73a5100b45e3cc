// App: the application context for the whole run. It owns the platform and a registry of managed
// state (the database, the session manager, the overlay state, …) reached by type from commands,
// routes and tasks. Registration keeps the first value of a type; lookups are thread-safe.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/platform.hpp"

namespace zoplin::context {

class App {
 public:
  App(platform::Platform platform, std::string app_id)
      : platform_(std::move(platform)), app_id_(std::move(app_id)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Platform& platform() { return platform_; }
  const std::string& app_id() const { return app_id_; }

  // Registers a value of type T unless one is present; returns the value that stays registered.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard guard(mutex_);
    auto [it, inserted] = state_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered value of type T, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard guard(mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered value of type T; asking for state that start-up never registered is a
  // programming error.
  template <class T>
  T& state() const {
    auto p = try_state<T>();
    if (!p) {
      std::fprintf(stderr, "[zoplin] managed state missing: %s\n", typeid(T).name());
      std::abort();
    }
    return *p;
  }

 private:
  platform::Platform platform_;
  std::string app_id_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace zoplin::context

// The handle every layer takes, so it is named without a qualifier.
namespace zoplin {
using context::App;
}  // namespace zoplin
