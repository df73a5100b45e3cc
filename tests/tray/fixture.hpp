// The tray tests' application: a fake App on a clock the test moves, with an overlay state, and
// the settings rows as stored text.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "overlay/state.hpp"
#include "support/fake_app.hpp"
#include "util/time.hpp"

namespace zoplin::test {

class TrayAppTest : public ::testing::Test {
 protected:
  TrayAppTest() : clock_(*util::parse_rfc3339("2026-03-01T10:00:00+00:00")), fx_(options()) {
    fx_.app().set_overlay_state(std::make_shared<overlay::OverlayState>());
  }
  context::AppOptions options() {
    context::AppOptions o;
    o.clock = &clock_;
    return o;
  }
  std::string stored(const char* key) {
    auto conn = fx_.db().conn();
    return db::read_text(*conn, "SELECT value FROM settings WHERE key = ?1", key).value_or("?");
  }

  util::ManualClock clock_;
  FakeApp fx_;
};

}  // namespace zoplin::test
