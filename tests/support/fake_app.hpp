// An App over the in-memory platform and a migrated in-memory store, for tests of code that takes
// the application handle. The test's thread is the platform's main thread.
#pragma once

#include "context/app.hpp"
#include "db/db.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

class FakeApp {
 public:
  // Where the store lives: in memory, or in a file of the app's temporary directory (for tests in
  // which another process opens it).
  enum class Store { memory, file };
  explicit FakeApp(AppOptions options = {}, Store store = Store::memory);

  App& app() { return app_; }
  db::Db& db() { return *db_; }
  // The platform's home directory, where the hooks look for the agents' files.
  std::filesystem::path home() { return *app_.platform().paths->home(); }
  // The store's file, for Store::file.
  std::filesystem::path store_file() const { return dir_.path() / "zoplin.db"; }

  platform::fake::FakeMainThread& main_thread() {
    return platform::fake::main_thread(app_.platform());
  }
  platform::fake::FakeEvents& events() { return platform::fake::events(app_.platform()); }
  platform::fake::FakeFloatingPanel& panel() {
    return platform::fake::overlay_panel(app_.platform());
  }
  platform::fake::FakeMonitors& monitors() { return platform::fake::monitors(app_.platform()); }
  platform::fake::FakeTray& tray() { return platform::fake::tray(app_.platform()); }

 private:
  TempDir dir_;
  App app_;
  std::shared_ptr<db::Db> db_;
};

}  // namespace zoplin::test
