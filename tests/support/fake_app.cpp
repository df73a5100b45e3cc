// The fake application handle.
#include "support/fake_app.hpp"

namespace zoplin::test {

FakeApp::FakeApp()
    : app_(platform::fake::make_platform(dir_.path()), "com.zoplin.test"),
      db_(app_.manage(std::make_shared<db::Db>(memory_db()))) {}

}  // namespace zoplin::test
