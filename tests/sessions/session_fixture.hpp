// An App with a session manager and an overlay state in virtual time, for the tests of the agent
// waits: the test's thread is the main thread, and timers fire only when the test moves the time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "overlay/state.hpp"
#include "runtime/manual_timers.hpp"
#include "sessions/manager.hpp"
#include "support/card_rows.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::test {

// Seeds the app's store with settings and cards, then lets a test look at the outcome from three
// sides: rows read back from the waits table, events the fake app emitted, and captured log lines.
// Nothing happens by itself: a test starts a wait, moves the timers, and only then reads. The
// clock is built first because both the timers and the app take its address, and the session
// manager gets its monotonic time from a callback that reads the timers. The helpers open a
// connection per call and keep no results between calls.
struct WaitRow {
  std::string id;
  std::string session_id;
  std::string source;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t card_shown = 0;
  std::optional<std::string> card_id;
  std::int64_t blocked = 0;
  std::optional<std::string> outcome;
};

class SessionFixture : public ::testing::Test {
 protected:
  // The order of the members matters: they are built as declared, so clock_, timers_ and fx_ exist
  // before app() is called to install the manager and the overlay state. The store passed here
  // replaces the default initializer of fx_.
  explicit SessionFixture(FakeApp::Store store = FakeApp::Store::memory)
      : fx_(AppOptions{.clock = &clock_}, store),
        manager_(app().set_session_manager(std::make_shared<sessions::SessionManager>(
            timers_, clock_,
            [this] {
              return sessions::MonoTime(
                  std::chrono::duration_cast<sessions::MonoTime::duration>(timers_.now()));
            }))),
        overlay_(app().set_overlay_state(std::make_shared<overlay::OverlayState>())) {
    // With this delay a trigger is due three virtual seconds after its wait starts.
    set_setting("trigger_delay_sec", "3");
  }

  App& app() { return fx_.app(); }

  // The text goes in exactly as given, so a JSON string must bring its own quotes, as dnd_on does.
  // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
  void set_setting(const std::string& key, const std::string& raw) {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(
        conn->execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, raw));
  }
  // Do-not-disturb until an hour after the virtual now.
  void dnd_on() {
    set_setting("dnd_until", "\"" + util::rfc3339_utc(clock_.now() + std::chrono::hours(1)) + "\"");
  }
  void add_ready_card(const std::string& id, const std::string& type = "vocab") {
    auto conn = fx_.db().conn();
    add_deck(*conn, "deck-" + id, type);
    add_card(*conn, CardRow{.id = id, .type = type, .deck_id = "deck-" + id});
  }

  std::vector<WaitRow> waits() {
    auto conn = fx_.db().conn();
    // Sorted by start time, so waits()[0] is the earliest wait; equal times fall back to the id.
    auto stmt = conn->query(
        "SELECT id, session_id, source, started_at, ended_at, duration_ms, card_shown, card_id, "
        "blocked, outcome FROM waits ORDER BY started_at, id");
    std::vector<WaitRow> rows;
    if (!stmt) return rows;
    while (true) {
      auto row = stmt->step();
      // A failed step ends the loop just like the last row does.
      if (!row || !*row) break;
      WaitRow w;
      w.id = stmt->text(0).value_or("");
      w.session_id = stmt->text(1).value_or("");
      w.source = stmt->text(2).value_or("");
      w.started_at = stmt->text(3).value_or("");
      w.ended_at = stmt->text(4);
      // int64 gives a plain number, so the null check is what keeps an open wait's missing
      // duration apart from 0.
      if (!stmt->is_null(5)) w.duration_ms = stmt->int64(5);
      w.card_shown = stmt->int64(6);
      w.card_id = stmt->text(7);
      w.blocked = stmt->int64(8);
      w.outcome = stmt->text(9);
      rows.push_back(std::move(w));
    }
    return rows;
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : fx_.events().emitted()) names.push_back(e.name);
    return names;
  }
  // The compact text of the last event of that name, or "<none>".
  std::string last_payload(const std::string& name) {
    std::string text = "<none>";
    // There is no early exit, so a later event of the same name replaces an earlier one.
    for (const auto& e : fx_.events().emitted())
      if (e.name == name) text = e.payload.dump();
    return text;
  }
  // The captured lines that contain `needle`.
  std::vector<std::string> lines_with(const std::string& needle) const {
    std::vector<std::string> found;
    for (const auto& l : log_.lines())
      if (l.find(needle) != std::string::npos) found.push_back(l);
    return found;
  }

  util::ManualClock clock_{util::parse_rfc3339("2026-03-01T10:00:00+00:00").value()};
  runtime::ManualTimers timers_{&clock_};
  LogCapture log_;
  FakeApp fx_{AppOptions{.clock = &clock_}};
  std::shared_ptr<sessions::SessionManager> manager_;
  std::shared_ptr<overlay::OverlayState> overlay_;
};

}  // namespace zoplin::test
