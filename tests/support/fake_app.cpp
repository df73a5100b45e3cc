// The fake application handle.
#include "support/fake_app.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "db/open.hpp"

namespace zoplin::test {

namespace {

std::shared_ptr<db::Db> make_store(FakeApp::Store store, const std::filesystem::path& file) {
  if (store == FakeApp::Store::memory) return std::make_shared<db::Db>(memory_db());
  auto opened = db::open_database(file);
  EXPECT_TRUE(opened) << opened.error();
  return opened ? *opened : std::make_shared<db::Db>(memory_db());
}

}  // namespace

FakeApp::FakeApp(AppOptions options, Store store)
    : app_(platform::fake::make_platform(dir_.path()), "com.zoplin.test", std::move(options)),
      db_(app_.set_db(make_store(store, store_file()))) {
  // As at start-up: the test's thread is the main thread.
  db_->set_lock_wait(std::this_thread::get_id(), db::kMainThreadLockWait);
}

}  // namespace zoplin::test
