// The fake application handle.
#include "support/fake_app.hpp"

namespace zoplin::test {

FakeApp::FakeApp(AppOptions options)
    : app_(platform::fake::make_platform(dir_.path()), "com.zoplin.test", std::move(options)),
      db_(app_.set_db(std::make_shared<db::Db>(memory_db()))) {}

}  // namespace zoplin::test
